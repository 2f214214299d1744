// Quillora: what the identity and autocomplete scripts of the mail sites share. The view runs it
// on a mail site right before them, in the same script, after setting window.__quilloraGmailToken.
// It defines window.__quilloraMailSite with:
//   watchIdentity(key, read, intervalMs): reports the address read() returns (empty when none)
//     as "QUILLORA_GMAIL_ID:" + token + ":" + address each time it changes, checking on title
//     changes and every intervalMs; once per token and key.
//   defineLookup(name, hooks): defines window[name] with lookup(id, query, account) and close(id);
//     each call is answered by one console message
//       "QUILLORA_GMAIL_CONTACTS:" + token + ":" + {request, status, contacts}
//     with status "ok" (contacts: up to 10 of {email, label}), "busy" (a lookup is running),
//     "cleanup-required" (the temporary draft could not be discarded) or "failed". A lookup opens
//     one temporary compose draft through the element hooks.compose, types the query into the
//     recipients field hooks.field of the draft (an element with role "dialog"), and reads the
//     suggestions: elements with role "option" inside role "listbox", the address in
//     data-hovercard-id or in the option's aria-label or text, the name in its text. close clicks
//     the draft's hooks.discard.
// Page structure relied on: only what each site's script passes in.
'use strict';
(function () {
    try {
        if (window.__quilloraMailSite)
            return;
        const token = window.__quilloraGmailToken;
        if (typeof token !== 'string')
            return;
        const address = /^[^\s@(),;:<>"]+@[^\s@(),;:<>"]+\.[^\s@(),;:<>"]+$/;
        const watched = {};
        const reply = (request, status, contacts) => {
            try {
                console.info('QUILLORA_GMAIL_CONTACTS:' + token + ':' +
                             JSON.stringify({request: request, status: status, contacts: contacts || []}));
            } catch (e) {
            }
        };
        const wait = (probe, tries) => new Promise((resolve) => {
            let count = 0;
            const step = () => {
                let found = null;
                try {
                    found = probe();
                } catch (e) {
                }
                if (found || ++count >= tries)
                    resolve(found || null);
                else
                    setTimeout(step, 100);
            };
            step();
        });
        const click = (element) => {
            for (const type of ['mousedown', 'mouseup', 'click'])
                element.dispatchEvent(new MouseEvent(type, {bubbles: true, cancelable: true, view: window}));
        };
        const type = (input, text) => {
            input.focus();
            if (input instanceof HTMLInputElement)
                Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, text);
            else {
                document.execCommand('selectAll', false);
                document.execCommand('insertText', false, text);
            }
            input.dispatchEvent(new Event('input', {bubbles: true}));
            input.dispatchEvent(new KeyboardEvent('keyup', {bubbles: true}));
        };
        const addressOf = (option) => {
            const tagged = option.getAttribute('data-hovercard-id') || '';
            if (tagged.indexOf('@') > 0)
                return tagged;
            const match = /[^\s<>()"',;]+@[^\s<>()"',;]+/.exec(
                (option.getAttribute('aria-label') || '') + ' ' + (option.textContent || ''));
            return match ? match[0] : '';
        };
        window.__quilloraMailSite = {
            isAddress(text) {
                return address.test(text);
            },
            watchIdentity(key, read, intervalMs) {
                if (watched[key])
                    return;
                watched[key] = true;
                let last = null;
                const check = () => {
                    try {
                        const now = read() || '';
                        if (now !== last) {
                            last = now;
                            console.info('QUILLORA_GMAIL_ID:' + token + ':' + now);
                        }
                    } catch (e) {
                    }
                };
                new MutationObserver(check).observe(document.head || document.documentElement,
                    {subtree: true, childList: true, characterData: true});
                setInterval(check, intervalMs);
                check();
            },
            defineLookup(name, hooks) {
                if (window[name])
                    return;
                let draft = null;
                let busy = false;
                window[name] = {
                    lookup(id, query) {
                        if (busy) {
                            reply(id, 'busy');
                            return;
                        }
                        busy = true;
                        (async () => {
                            try {
                                if (!draft || !draft.isConnected) {
                                    const compose = document.querySelector(hooks.compose);
                                    if (!compose) {
                                        reply(id, 'failed');
                                        return;
                                    }
                                    click(compose);
                                    draft = await wait(() => {
                                        const input = document.querySelector('[role="dialog"] ' + hooks.field);
                                        return input && input.closest('[role="dialog"]');
                                    }, 50);
                                    if (!draft) {
                                        reply(id, 'failed');
                                        return;
                                    }
                                }
                                type(draft.querySelector(hooks.field), String(query));
                                const options = await wait(() => {
                                    const found = document.querySelectorAll('[role="listbox"] [role="option"]');
                                    return found.length ? found : null;
                                }, 20);
                                const contacts = [];
                                for (const option of options || []) {
                                    const email = addressOf(option);
                                    if (email && contacts.length < 10)
                                        contacts.push({email: email, label: (option.textContent || email).trim()});
                                }
                                reply(id, 'ok', contacts);
                            } catch (e) {
                                reply(id, 'failed');
                            } finally {
                                busy = false;
                            }
                        })();
                    },
                    close(id) {
                        try {
                            if (!draft || !draft.isConnected) {
                                draft = null;
                                reply(id, 'ok');
                                return;
                            }
                            const discard = draft.querySelector(hooks.discard);
                            if (!discard) {
                                reply(id, 'cleanup-required');
                                return;
                            }
                            click(discard);
                            draft = null;
                            reply(id, 'ok');
                        } catch (e) {
                            reply(id, 'cleanup-required');
                        }
                    },
                };
            },
        };
    } catch (e) {
    }
})();
