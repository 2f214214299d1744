// Quillora: the unread count of Outlook on the web's Inbox.
//
// Reports console.info("QUILLORA_OUTLOOK_UNREAD:" + count), -1 when the count is unknown, each
// time it changes. May run more than once in one document.
// Page structure relied on: the folder pane lists each folder as an element with role
// "treeitem"; the Inbox item carries data-folder-name="inbox" (or a title starting with
// "Inbox"), and when it has unread mail its title or aria-label reads "... N unread" or it holds
// an element whose whole text is the number N.
'use strict';
(function () {
    try {
        if (window.__quilloraOutlookUnread)
            return;
        window.__quilloraOutlookUnread = true;
        let last = null;
        const inboxItem = () =>
            document.querySelector('[role="treeitem"][data-folder-name="inbox"]') ||
            document.querySelector('[role="treeitem"][title^="Inbox"]');
        const readCount = () => {
            const item = inboxItem();
            if (!item)
                return -1;
            const label = (item.getAttribute('aria-label') || '') + ' ' + (item.getAttribute('title') || '');
            const match = /(\d[\d,]*)\s+unread/i.exec(label);
            if (match)
                return parseInt(match[1].replace(/,/g, ''), 10);
            for (const element of item.querySelectorAll('span, div')) {
                const value = (element.textContent || '').trim();
                if (element.children.length === 0 && /^\d{1,9}$/.test(value))
                    return parseInt(value, 10);
            }
            return 0;
        };
        const check = () => {
            try {
                const count = readCount();
                if (count !== last && Number.isSafeInteger(count)) {
                    last = count;
                    console.info('QUILLORA_OUTLOOK_UNREAD:' + count);
                }
            } catch (e) {
            }
        };
        let pending = false;
        const schedule = () => {
            if (pending)
                return;
            pending = true;
            setTimeout(() => {
                pending = false;
                check();
            }, 250);
        };
        new MutationObserver(schedule).observe(document.documentElement,
            {subtree: true, childList: true, characterData: true, attributes: true,
             attributeFilter: ['aria-label', 'title']});
        check();
    } catch (e) {
    }
})();
