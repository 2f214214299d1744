// Quillora: whether Google Messages for web has an unread conversation.
//
// Reports console.info("QUILLORA_MESSAGES_UNREAD:" + (0 or 1)) each time it changes. May run more
// than once in one document.
// Page structure relied on: each conversation of the list is an element "mws-conversation-list-item"
// whose link is marked unread with data-e2e-is-unread="true" or the class "unread".
'use strict';
(function () {
    try {
        if (window.__quilloraMessagesUnread)
            return;
        window.__quilloraMessagesUnread = true;
        let last = null;
        const check = () => {
            try {
                const unread = document.querySelector(
                    'mws-conversation-list-item [data-e2e-is-unread="true"], mws-conversation-list-item .unread') ? 1 : 0;
                if (unread !== last) {
                    last = unread;
                    console.info('QUILLORA_MESSAGES_UNREAD:' + unread);
                }
            } catch (e) {
            }
        };
        let pending = false;
        new MutationObserver(() => {
            if (pending)
                return;
            pending = true;
            setTimeout(() => {
                pending = false;
                check();
            }, 250);
        }).observe(document.documentElement,
            {subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'data-e2e-is-unread']});
        check();
    } catch (e) {
    }
})();
