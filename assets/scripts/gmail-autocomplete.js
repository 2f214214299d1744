// Quillora: contact suggestions from Gmail for the calendar's guest box (see mail-site.js).
//
// Page structure relied on: the Compose button (an element with gh="cm"); in the compose window
// the input with aria-label "To recipients"; the draft's button whose aria-label starts with
// "Discard draft".
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.defineLookup('__quilloraGmailAutocomplete', {
                compose: '[gh="cm"]',
                field: 'input[aria-label="To recipients"]',
                discard: '[aria-label^="Discard draft"]',
            });
    } catch (e) {
    }
})();
