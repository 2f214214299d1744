// Quillora: the address signed in to Outlook on the web (reported through mail-site.js).
//
// Page structure relied on: the account manager of the header shows the signed-in address in
// the element with id "mectrl_currentAccount_secondary".
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.watchIdentity('outlook', () => {
                const element = document.getElementById('mectrl_currentAccount_secondary');
                const text = element ? (element.textContent || '').trim() : '';
                return site.isAddress(text) ? text : '';
            }, 2000);
    } catch (e) {
    }
})();
