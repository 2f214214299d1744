// Quillora: the address signed in to Zoho Mail.
//
// Reports console.info("QUILLORA_GMAIL_ID:" + window.__quilloraGmailToken + ":" + address), with
// an empty address when none is shown, each time it changes. May run more than once.
// Page structure relied on: the user panel of Zoho Mail's top bar names the signed-in account in
// an element carrying the address in its data-email attribute (".zmUserInfo [data-email]"), or
// the first element with the class "zmUserEmail".
'use strict';
(function () {
    try {
        const token = window.__quilloraGmailToken;
        if (typeof token !== 'string' || window.__quilloraZohoIdentity === token)
            return;
        window.__quilloraZohoIdentity = token;
        const address = /^[^\s@(),;:<>"]+@[^\s@(),;:<>"]+\.[^\s@(),;:<>"]+$/;
        const read = () => {
            const tagged = document.querySelector('.zmUserInfo [data-email]');
            const shown = document.querySelector('.zmUserEmail');
            const text = tagged ? tagged.getAttribute('data-email') : shown ? shown.textContent : '';
            return address.test((text || '').trim()) ? text.trim() : '';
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
        setInterval(check, 2000);
        check();
    } catch (e) {
    }
})();
