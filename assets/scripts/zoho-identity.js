// Quillora: the address signed in to Zoho Mail (reported through mail-site.js).
//
// Page structure relied on: the user panel of Zoho Mail's top bar names the signed-in account in
// an element carrying the address in its data-email attribute (".zmUserInfo [data-email]"), or
// the first element with the class "zmUserEmail".
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.watchIdentity('zoho', () => {
                const tagged = document.querySelector('.zmUserInfo [data-email]');
                const shown = document.querySelector('.zmUserEmail');
                const text = ((tagged ? tagged.getAttribute('data-email') : shown ? shown.textContent : '') || '').trim();
                return site.isAddress(text) ? text : '';
            }, 2000);
    } catch (e) {
    }
})();
