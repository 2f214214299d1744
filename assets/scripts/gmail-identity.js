// Quillora: the address signed in to Gmail (reported through mail-site.js).
//
// Page structure relied on: Gmail's document title "Inbox (3) - someone@gmail.com - Gmail",
// whose parts between " - " hold the address; else the account button, a link to
// accounts.google.com whose aria-label ends with the address in parentheses.
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.watchIdentity('gmail', () => {
                for (const part of (document.title || '').split(' - ')) {
                    if (site.isAddress(part.trim()))
                        return part.trim();
                }
                const button = document.querySelector('a[aria-label][href*="accounts.google.com"]');
                const match = button && /\(([^()\s]+)\)\s*$/.exec(button.getAttribute('aria-label'));
                return match && site.isAddress(match[1]) ? match[1] : '';
            }, 5000);
    } catch (e) {
    }
})();
