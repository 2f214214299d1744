// Quillora notification bridge: page notifications become desktop notifications.
//
// The view runs this file as the body of a function whose parameter `token` holds the view's
// notification secret, in the main frame only: at the creation of every document, before the
// page's own scripts, and again after each load (a document that already has the bridge keeps
// it). It replaces the page's Notification constructor and its service workers' showNotification
// with one console message each:
//   console.info("QUILLORA_NOTIFICATION:" + token + ":" + JSON.stringify({title, body}))
// Page structure relied on: none beyond the standard Notification and ServiceWorkerRegistration
// interfaces. The secret stays in this closure, so page code never sees it.
'use strict';
try {
    if (Object.prototype.hasOwnProperty.call(window, '__quilloraNotificationBridge'))
        return;
    Object.defineProperty(window, '__quilloraNotificationBridge', {value: true});

    const send = console.info.bind(console);
    const stringify = JSON.stringify;
    const text = (value) => {
        try {
            return value === undefined || value === null ? '' : String(value);
        } catch (e) {
            return '';
        }
    };
    const report = (title, options) => {
        try {
            const body = options && typeof options === 'object' ? text(options.body) : '';
            send('QUILLORA_NOTIFICATION:' + token + ':' + stringify({title: text(title), body: body}));
        } catch (e) {
            // Never throw into the page.
        }
    };

    class QuilloraNotification extends EventTarget {
        constructor(title, options) {
            super();
            const settings = options && typeof options === 'object' ? options : {};
            this.title = text(title);
            this.body = text(settings.body);
            this.tag = text(settings.tag);
            this.icon = text(settings.icon);
            this.data = settings.data === undefined ? null : settings.data;
            this.onclick = null;
            this.onshow = null;
            this.onclose = null;
            this.onerror = null;
            report(this.title, settings);
        }
        static get permission() {
            return 'granted';
        }
        static requestPermission(callback) {
            if (typeof callback === 'function') {
                try {
                    callback('granted');
                } catch (e) {
                }
            }
            return Promise.resolve('granted');
        }
        close() {
        }
    }
    Object.defineProperty(window, 'Notification', {value: QuilloraNotification, writable: true, configurable: true});

    if (window.ServiceWorkerRegistration && ServiceWorkerRegistration.prototype) {
        const proto = ServiceWorkerRegistration.prototype;
        proto.showNotification = function (title, options) {
            report(title, options);
            return Promise.resolve();
        };
        proto.getNotifications = function () {
            return Promise.resolve([]);
        };
    }

    // Pages that ask the permission interface first see what the constructor promises.
    if (navigator.permissions && typeof navigator.permissions.query === 'function') {
        const query = navigator.permissions.query.bind(navigator.permissions);
        navigator.permissions.query = function (descriptor) {
            if (descriptor && descriptor.name === 'notifications')
                return Promise.resolve({state: 'granted', status: 'granted', onchange: null});
            return query(descriptor);
        };
    }
} catch (e) {
    // Never throw into the page.
}
