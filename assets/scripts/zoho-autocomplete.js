// Quillora: contact suggestions from Zoho Mail for the calendar's guest box.
//
// Defines window.__quilloraZohoAutocomplete with lookup(id, query, account) and close(id); each
// call is answered by one console message
//   "QUILLORA_GMAIL_CONTACTS:" + window.__quilloraGmailToken + ":" + {request, status, contacts}
// with status "ok" (contacts: up to 10 of {email, label}), "busy" (a lookup is running),
// "cleanup-required" (the temporary draft could not be discarded) or "failed". A lookup opens
// one temporary compose draft and types the query into its recipients field; close discards it.
// Page structure relied on: the "New Mail" button (aria-label "New Mail"); the compose window, an
// element with role "dialog" holding the input with aria-label "To"; the suggestion list,
// elements with role "option" inside role "listbox", whose text holds the name and the address;
// the draft's button with aria-label "Discard".
'use strict';
(function () {
    try {
        const token = window.__quilloraGmailToken;
        if (typeof token !== 'string' || window.__quilloraZohoAutocomplete)
            return;
        const field = 'input[aria-label="To"]';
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
        let draft = null;
        let busy = false;
        window.__quilloraZohoAutocomplete = {
            lookup(id, query) {
                if (busy) {
                    reply(id, 'busy');
                    return;
                }
                busy = true;
                (async () => {
                    try {
                        if (!draft || !draft.isConnected) {
                            const compose = document.querySelector('[aria-label="New Mail"]');
                            if (!compose) {
                                reply(id, 'failed');
                                return;
                            }
                            click(compose);
                            draft = await wait(() => {
                                const input = document.querySelector('[role="dialog"] ' + field);
                                return input && input.closest('[role="dialog"]');
                            }, 50);
                            if (!draft) {
                                reply(id, 'failed');
                                return;
                            }
                        }
                        type(draft.querySelector(field), String(query));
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
                    const discard = draft.querySelector('[aria-label="Discard"]');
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
    } catch (e) {
    }
})();
