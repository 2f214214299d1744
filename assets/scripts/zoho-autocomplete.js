// Quillora: contact suggestions from Zoho Mail for the calendar's guest box (see mail-site.js).
//
// Page structure relied on: the "New Mail" button (aria-label "New Mail"); in the compose window
// the input with aria-label "To"; the draft's button with aria-label "Discard".
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.defineLookup('__quilloraZohoAutocomplete', {
                compose: '[aria-label="New Mail"]',
                field: 'input[aria-label="To"]',
                discard: '[aria-label="Discard"]',
            });
    } catch (e) {
    }
})();
