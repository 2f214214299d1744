// Quillora: the address signed in to Outlook on the web.
//
// Reports console.info("QUILLORA_GMAIL_ID:" + window.__quilloraGmailToken + ":" + address), with
// an empty address when none is shown, each time it changes. May run more than once.
// Page structure relied on: the account manager of the header shows the signed-in address in
// the element with id "mectrl_currentAccount_secondary".
'use strict';
(function () {
    try {
        const token = window.__quilloraGmailToken;
        if (typeof token !== 'string' || window.__quilloraOutlookIdentity === token)
            return;
        window.__quilloraOutlookIdentity = token;
        const address = /^[^\s@(),;:<>"]+@[^\s@(),;:<>"]+\.[^\s@(),;:<>"]+$/;
        const read = () => {
            const element = document.getElementById('mectrl_currentAccount_secondary');
            const text = element ? (element.textContent || '').trim() : '';
            return address.test(text) ? text : '';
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
