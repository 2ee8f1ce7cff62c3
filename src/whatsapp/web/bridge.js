// Page side of the WhatsApp Web engines: carries requests from the program to the WPP library and
// reports the library's events back. What it uses of the library is the table libraryNames (functions
// and events), and how messages travel is the engine's transport, both defined ahead of this script in
// the same scope:
//   transport.open(onRequest, onOpen): listen; onOpen() once the program hears the page;
//     onRequest(id, method, argsJson, respond) for each request, answered by respond(ok, resultJson);
//   transport.notify(name, payloadJson).
// Every argument arrives as JSON data; nothing received is ever evaluated as code.
(function () {
    'use strict';

    var open = false;
    var readyReported = false;

    function notify(name, payload) {
        if (open)
            transport.notify(name, JSON.stringify(payload === undefined ? null : payload));
    }

    function reply(respond, ok, value) {
        var text;
        try {
            text = JSON.stringify(value === undefined ? null : value);
        } catch (e) {
            ok = false;
            text = JSON.stringify({ code: 'unserializable_result', message: String(e) });
        }
        respond(ok, text);
    }

    function widText(w) {
        if (!w)
            return '';
        if (typeof w === 'string')
            return w;
        if (w._serialized)
            return String(w._serialized);
        return String(w);
    }

    function widObject(w) {
        if (!w)
            return null;
        if (typeof w === 'string')
            return { id: w.split('@')[0], _serialized: w };
        var user = w.id !== undefined ? w.id : w.user;
        return { id: user === undefined || user === null ? '' : String(user), _serialized: widText(w) };
    }

    // The library's chat look-up fails with a plain Error, without a code, when WhatsApp Web has no
    // chat for the address and cannot make one: the case its code chat_not_found names elsewhere.
    var chatNotFound = /^(Failed to find or create chat|Chat not found in ChatStore) for /;

    function errorOf(e) {
        if (!e)
            return { code: '', message: 'unknown error' };
        var message = e.message !== undefined ? String(e.message) : String(e);
        var code = e.code !== undefined ? String(e.code) : '';
        if (!code && chatNotFound.test(message))
            code = 'chat_not_found';
        return { code: code, message: message };
    }

    // A file send is answered without "to"; sendMsgResult is WhatsApp's verdict on the send, which
    // can be an error without the promise being rejected.
    function sendReturn(r) {
        r = r || {};
        var verdict = r.sendMsgResult && r.sendMsgResult.messageSendResult;
        return {
            id: widText(r.id),
            ack: typeof r.ack === 'number' ? r.ack : 0,
            to: widText(r.to),
            result: verdict ? String(verdict) : '',
        };
    }

    function authCodeText(code) {
        return code && code.fullCode ? String(code.fullCode) : '';
    }

    // Identifiers of own messages: "true_<chat>_<own part>". The library takes one for a send only
    // when its chat is the one the message goes to, which for a chat keyed by another id (a LID) is
    // not the address the program knows; the own part is what makes it ours.
    function ownPart(messageId) {
        var id = String(messageId || '');
        var end = id.lastIndexOf('_');
        if (id.indexOf('true_') !== 0 || end <= 'true_'.length || end === id.length - 1)
            return '';
        return id.substring(end + 1);
    }

    function remoteOf(messageId) {
        var id = String(messageId);
        return id.substring('true_'.length, id.lastIndexOf('_'));
    }

    function isKeyRefusal(e) {
        var code = e && e.code !== undefined ? String(e.code) : '';
        return code.indexOf('message_key_') === 0;
    }

    // A send under the caller's identifier, rebuilt for the chat's own id. An identifier the library
    // will not take never stops the message: it goes under one of the library's, and the answer says
    // why (keyDropped), since that message cannot be looked up later.
    function sendUnderId(to, messageId, send) {
        if (!messageId)
            return send(null).then(sendReturn);
        var part = ownPart(messageId);
        if (!part)
            return withoutKey('not_own_message_id - ' + messageId);
        return Promise.resolve()
            .then(function () {
                return WPP.chat.find(to);
            })
            .then(
                function (chat) {
                    var chatId = widText(chat && chat.id);
                    if (!chatId)
                        return withoutKey('chat_without_id - ' + to);
                    return send('true_' + chatId + '_' + part).then(sendReturn, function (e) {
                        if (!isKeyRefusal(e))
                            throw e;
                        return withoutKey(errorOf(e).code + ' - ' + errorOf(e).message);
                    });
                },
                // Not found here, the send finds nothing either and says so itself.
                function (e) {
                    return withoutKey(errorOf(e).message);
                });

        function withoutKey(reason) {
            return send(null).then(function (r) {
                var answer = sendReturn(r);
                answer.keyDropped = reason;
                return answer;
            });
        }
    }

    function withKey(options, key) {
        return key ? Object.assign({}, options, { messageId: key }) : options;
    }

    // The library waits for a file send's message to appear in its chat without a bound; past the
    // send's own time-out the page stops waiting and the engine's time-out rules take over.
    function withinLimit(promise, ms) {
        if (!(ms > 0))
            return promise;
        var timer;
        var limit = new Promise(function (resolve, reject) {
            timer = setTimeout(function () {
                reject({ code: 'send_unanswered', message: 'no answer to the send within ' + ms + ' ms' });
            }, ms);
        });
        return Promise.race([promise, limit]).finally(function () {
            clearTimeout(timer);
        });
    }

    // The same contact's other identifier (its LID for a phone number, or the other way round), from
    // what WhatsApp Web keeps. Empty when there is none; groups have none.
    function counterpartOf(chatId) {
        var lid = /@lid$/.test(chatId);
        if (!lid && !/@c\.us$/.test(chatId))
            return Promise.resolve('');
        return Promise.resolve()
            .then(function () {
                return WPP.contact.getPnLidEntry(chatId);
            })
            .then(
                function (r) {
                    r = r || {};
                    return widText(lid ? r.phoneNumber : r.lid);
                },
                function (e) {
                    if (errorOf(e).code === 'invalid_wid')
                        return '';
                    throw e;
                });
    }

    function isNotFound(e) {
        // Without a chat for the id there is no message in it either.
        var code = errorOf(e).code;
        return code === 'msg_not_found' || code === 'chat_not_found';
    }

    function ackOf(msg) {
        return msg && typeof msg.ack === 'number' ? msg.ack : 0;
    }

    // Whether the message is known, by the identifier given or else by the same own part in the chat of
    // the address's other identifier (a LID). Never creates a chat, as the library's chat.find would.
    // Not finding it is an answer; any other failure is not. A page still loading its chats cannot tell.
    function messageState(messageId) {
        if (!WPP.conn.isMainReady())
            return Promise.reject({ code: 'not_main_ready', message: 'WhatsApp Web is still loading its chats' });
        var id = String(messageId);
        var part = ownPart(id);
        return Promise.resolve()
            .then(function () {
                return WPP.chat.getMessageById(id);
            })
            .then(
                function (msg) {
                    return { found: true, ack: ackOf(msg), id: id };
                },
                function (e) {
                    if (!isNotFound(e))
                        throw e;
                    if (!part)
                        return { found: false };
                    return inChatKeptElsewhere();
                });

        function inChatKeptElsewhere() {
            var remote = remoteOf(id);
            return counterpartOf(remote).then(function (chatId) {
                if (!chatId || chatId === remote)
                    return { found: false };
                var other = 'true_' + chatId + '_' + part;
                return Promise.resolve(WPP.chat.getMessageById(other)).then(
                    function (msg) {
                        return { found: true, ack: ackOf(msg), id: other };
                    },
                    function (e) {
                        if (!isNotFound(e))
                            throw e;
                        return { found: false };
                    });
            });
        }
    }

    var methods = {
        sendText: function (a) {
            // A preview fetches the linked site (or a preview server) from here: never for our sends.
            // The library marks the chat as read unless told not to.
            var options = Object.assign({}, a.options || {}, { linkPreview: false, markIsRead: !!a.markIsRead });
            return sendUnderId(a.to, a.messageId, function (key) {
                return WPP.chat.sendTextMessage(a.to, a.text, withKey(options, key));
            });
        },
        sendFile: function (a) {
            var options = {
                type: 'auto-detect',
                filename: a.fileName,
                mimetype: a.mimeType,
                markIsRead: !!a.markIsRead,
            };
            // Only a caption given at all is the user's: with an empty one the library sends the file's
            // name as a caption typed by the user.
            if (typeof a.caption === 'string' && a.caption !== '')
                options.caption = a.caption;
            return withinLimit(
                sendUnderId(a.to, a.messageId, function (key) {
                    return WPP.chat.sendFileMessage(a.to, a.dataUrl, withKey(options, key));
                }),
                a.waitLimitMs);
        },
        getMessageState: function (a) {
            return messageState(a.id);
        },
        getMyUserId: function () {
            return widText(WPP.conn.getMyUserId());
        },
        logout: function () {
            return WPP.conn.logout();
        },
        getPnLidEntry: function (a) {
            return WPP.contact.getPnLidEntry(a.id).then(function (r) {
                r = r || {};
                var contact = null;
                if (r.contact) {
                    contact = {};
                    if (r.contact.pushname !== undefined && r.contact.pushname !== null)
                        contact.pushname = String(r.contact.pushname);
                    if (r.contact.name !== undefined && r.contact.name !== null)
                        contact.name = String(r.contact.name);
                }
                return { lid: widObject(r.lid), phoneNumber: widObject(r.phoneNumber), contact: contact };
            });
        },
        getAuthCode: function () {
            return Promise.resolve(WPP.conn.getAuthCode()).then(authCodeText);
        },
    };

    // Keeping the page alive: a ping only a working page answers, and the renewal of a QR code that
    // WhatsApp Web let go idle (its own reload button, which nobody can click in a hidden page).
    methods.ping = function () {
        return true;
    };
    methods.refreshQR = function () {
        return Promise.resolve(WPP.conn.refreshQR()).then(function () {
            return ''; // the new code comes as conn.auth_code_change
        });
    };

    function subscribeKeepAlive() {
        WPP.on('conn.qrcode_idle', function () {
            notify('qrcode_idle');
        });
    }

    function onRequest(id, method, argsJson, respond) {
        if (!Object.prototype.hasOwnProperty.call(methods, method)) {
            reply(respond, false, { code: 'unknown_method', message: String(method) });
            return;
        }
        var args;
        try {
            args = JSON.parse(argsJson || '{}') || {};
        } catch (e) {
            reply(respond, false, { code: 'bad_arguments', message: String(e) });
            return;
        }
        Promise.resolve()
            .then(function () {
                return methods[method](args);
            })
            .then(
                function (result) {
                    reply(respond, true, result);
                },
                function (e) {
                    reply(respond, false, errorOf(e));
                });
    }

    function subscribe() {
        WPP.on('conn.auth_code_change', function (code) {
            notify('auth_code_change', { fullCode: authCodeText(code) });
        });
        WPP.on('conn.authenticated', function () {
            notify('authenticated');
        });
        WPP.on('conn.main_ready', function () {
            notify('main_ready');
        });
        WPP.on('conn.logout', function () {
            notify('logout');
        });
        WPP.on('conn.logout_reason', function (reason) {
            notify('logout_reason', String(reason));
        });
        WPP.on('conn.online', function (online) {
            notify('online', !!online);
        });
        WPP.on('conn.stream_info_changed', function (info) {
            notify('stream_info', String(info));
        });
        WPP.on('conn.stream_mode_changed', function (mode) {
            notify('stream_mode', String(mode));
        });
        // Ack 1 comes with the message's own key and chat; receipts (2 and up) with a key rebuilt from
        // who sent the receipt: the contact's LID, or the group with the member in it. The engine
        // matches by the message's own part and a chat, so the LID's phone number goes along.
        WPP.on('chat.msg_ack_change', function (e) {
            if (!e || !e.ids)
                return;
            var chat = widText(e.chat);
            var keys = e.ids.map(function (k) {
                return { id: k && k.id !== undefined ? String(k.id) : '', remote: widText(k && k.remote) };
            });
            Promise.resolve(/@lid$/.test(chat) ? counterpartOf(chat) : '')
                .catch(function () {
                    return '';
                })
                .then(function (chatPn) {
                    notify('ack', { ack: e.ack, chat: chat, chatPn: chatPn, keys: keys });
                });
        });
    }

    // WhatsApp Web's own build, for the record.
    function whatsappBuild() {
        try {
            var constants = WPP.conn.getBuildConstants && WPP.conn.getBuildConstants();
            if (constants && constants.VERSION_STR)
                return String(constants.VERSION_STR);
        } catch (e) {
            // Older builds keep it only in Debug.
        }
        return window.Debug && window.Debug.VERSION ? String(window.Debug.VERSION) : '';
    }

    // The page lives without a view, in a window kept in the tray: WhatsApp Web must not take itself
    // for a background tab and slow down or let its socket idle.
    function keepAlive() {
        try {
            if (WPP.conn.setKeepAlive)
                WPP.conn.setKeepAlive(true);
        } catch (e) {
            // Nothing to do: the page's own visibility still holds.
        }
    }

    function reportReady() {
        if (readyReported)
            return;
        readyReported = true;
        keepAlive();
        var state = {
            version: String(WPP.version || ''),
            whatsapp: whatsappBuild(),
            authenticated: false,
            mainReady: false,
            fullCode: '',
        };
        try {
            state.authenticated = !!WPP.conn.isAuthenticated();
            state.mainReady = !!WPP.conn.isMainReady();
        } catch (e) {
            // Not every state is readable this early; the events bring it later.
        }
        if (state.authenticated) {
            notify('ready', state);
            return;
        }
        Promise.resolve()
            .then(function () {
                return WPP.conn.getAuthCode();
            })
            .then(
                function (code) {
                    state.fullCode = authCodeText(code);
                    notify('ready', state);
                },
                function () {
                    notify('ready', state);
                });
    }

    // The library may be injected ahead of this script or defined by the page itself later on.
    function whenLibraryLoaded(callback) {
        if (window.WPP && typeof window.WPP.on === 'function' && window.WPP.loader) {
            callback();
            return;
        }
        setTimeout(function () {
            whenLibraryLoaded(callback);
        }, 100);
    }

    // WhatsApp Web turns some browsers away with a page of its own, where it never starts: once the
    // load has settled without the library ready, the page's visible text tells the program why.
    (function reportPageWithoutApplication() {
        var settle = 2000;
        var reported = false;
        function report() {
            if (reported || readyReported || (window.WPP && window.WPP.isReady))
                return;
            if (!open) {
                setTimeout(report, 100);
                return;
            }
            reported = true;
            var text = document.body ? String(document.body.innerText || '') : '';
            notify('no_application', text.replace(/\s+/g, ' ').trim().substring(0, 2000));
        }
        window.addEventListener('load', function () {
            setTimeout(report, settle);
        });
    })();

    // Functions of the table the library does not have: the program says so once, and the calls that
    // need them fail on their own.
    function reportMissing() {
        var missing = libraryNames.functions.filter(function (path) {
            var value = WPP;
            try {
                path.split('.').forEach(function (part) {
                    value = value === undefined || value === null ? undefined : value[part];
                });
            } catch (e) {
                value = undefined;
            }
            return typeof value !== 'function';
        });
        if (missing.length)
            notify('library_missing', missing);
    }

    transport.open(onRequest, function () {
        open = true;
        notify('hello');
        whenLibraryLoaded(function () {
            reportMissing();
            subscribe();
            subscribeKeepAlive();
            if (WPP.isReady)
                reportReady();
            else
                WPP.loader.onReady(reportReady);
        });
    });
})();
