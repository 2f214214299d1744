// Quillora: the address signed in to Gmail.
//
// Reports console.info("QUILLORA_GMAIL_ID:" + window.__quilloraGmailToken + ":" + address), with
// an empty address when none is shown, each time it changes. May run more than once.
// Page structure relied on: Gmail's document title "Inbox (3) - someone@gmail.com - Gmail",
// whose parts between " - " hold the address; else the account button, a link to
// accounts.google.com whose aria-label ends with the address in parentheses.
'use strict';
(function () {
    try {
        const token = window.__quilloraGmailToken;
        if (typeof token !== 'string' || window.__quilloraGmailIdentity === token)
            return;
        window.__quilloraGmailIdentity = token;
        const address = /^[^\s@(),;:<>"]+@[^\s@(),;:<>"]+\.[^\s@(),;:<>"]+$/;
        const read = () => {
            for (const part of (document.title || '').split(' - ')) {
                if (address.test(part.trim()))
                    return part.trim();
            }
            const button = document.querySelector('a[aria-label][href*="accounts.google.com"]');
            const match = button && /\(([^()\s]+)\)\s*$/.exec(button.getAttribute('aria-label'));
            return match && address.test(match[1]) ? match[1] : '';
        };
        let last = null;
        const check = () => {
            try {
                const now = read();
                if (now !== last) {
                    last = now;
                    console.info('QUILLORA_GMAIL_ID:' + token + ':' + now);
                }
            } catch (e) {
            }
        };
        new MutationObserver(check).observe(document.head || document.documentElement,
            {subtree: true, childList: true, characterData: true});
        setInterval(check, 5000);
        check();
    } catch (e) {
    }
})();
