// Quillora: contact suggestions from Outlook on the web for the calendar's guest box (see mail-site.js).
//
// Page structure relied on: the "New mail" button (aria-label "New mail"); in the compose form
// the editable recipients box with aria-label "To"; the draft's button with aria-label "Discard".
'use strict';
(function () {
    try {
        const site = window.__quilloraMailSite;
        if (site)
            site.defineLookup('__quilloraOutlookAutocomplete', {
                compose: 'button[aria-label="New mail"]',
                field: '[contenteditable="true"][aria-label="To"]',
                discard: 'button[aria-label="Discard"]',
            });
    } catch (e) {
    }
})();
