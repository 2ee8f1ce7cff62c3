// A scripted stand-in for WhatsApp Web with the WPP library loaded: the same functions and events
// the engine uses, driven by the test through window.Standin. Where the library's behaviour matters to
// the engine it is modelled as the pinned version has it: acknowledgement events only for ack 1 and
// for receipts of 2 and up, receipts keyed by who sent them, chat.find creating chats, file sends
// waiting for their message without a bound and taking the file's name for a missing caption.
(function () {
    'use strict';

    var params = new URLSearchParams(location.search);
    var listeners = {};
    var readyCallbacks = [];
    // A session given in the address stands for one WhatsApp Web kept from an earlier run.
    if (params.get('session'))
        localStorage.setItem('standin-session', params.get('session'));
    var session = localStorage.getItem('standin-session') || '';
    // Pages this profile has loaded: "unready=N" keeps the first N from ever getting ready.
    var loads = Number(localStorage.getItem('standin-loads') || '0') + 1;
    localStorage.setItem('standin-loads', String(loads));
    // What was sent, and the chats kept under another id than their address (a LID), are kept by
    // the profile across reloads and restarts, as WhatsApp Web keeps its messages and chats.
    function stored(key) {
        return JSON.parse(localStorage.getItem(key) || '{}');
    }
    function store(key, value) {
        localStorage.setItem(key, JSON.stringify(value));
    }
    var state = {
        authenticated: session !== '',
        mainReady: session !== '',
        user: session,
        code: session ? null : 'qr-1',
        sendMode: 'ack1',
        sendResult: 'OK', // WhatsApp's verdict in the answer (sendMsgResult)
        rejection: { code: 'chat_not_found', message: 'Chat not found' },
        keyRefusal: null, // a code the library answers every send with an identifier with
        unreachable: {}, // addresses the library can neither find nor make a chat for
        fileWaits: 0, // file sends whose message the library still waits to see in its chat
        lookUpMode: 'answer', // 'fail': look-ups rejected with lookUpError; 'never': never answered
        lookUpError: { code: 'unexpected_failure', message: 'Something broke' },
        keepAlive: false,
        sent: [],
        pnLid: {},
        counter: 0,
        refreshes: 0,
    };
    var ownLid = '170000000000001@lid'; // the account's own LID, the participant of its group messages
    var groupMember = '5511977776666@c.us'; // who reads in a group when the test names nobody

    function emit(name, value) {
        (listeners[name] || []).forEach(function (cb) {
            cb(value);
        });
    }

    function wid(serialized) {
        return { _serialized: serialized, user: serialized.split('@')[0], toString: function () { return serialized; } };
    }

    // As WhatsApp Web's MsgKey: "<from me>_<chat>_<own part>[_<participant>]".
    function msgKey(serialized) {
        var f = String(serialized).split('_');
        var key = { _serialized: serialized, fromMe: f[0] === 'true', remote: wid(f[1]), id: f[2] };
        if (f[3])
            key.participant = wid(f[3]);
        key.toString = function () { return serialized; };
        return key;
    }

    function remoteOf(serialized) {
        return String(serialized).split('_')[1];
    }

    // As the library's WPPError: an Error with a code; a null code makes a plain Error.
    function wppError(code, message) {
        var e = new Error(message);
        if (code !== null)
            e.code = code;
        return e;
    }

    // Text sends are answered with "to", file sends without it, as the library does.
    function answer(kind, id, ack, to) {
        var r = { id: id, ack: ack, sendMsgResult: { messageSendResult: state.sendResult } };
        if (kind === 'text')
            r.to = to;
        return Promise.resolve(r);
    }

    function chatIdOf(address) {
        return stored('standin-chats')[address] || address;
    }

    // Chats WhatsApp Web has, by id, kept by the profile.
    function chatExists(chatId) {
        return !!stored('standin-open-chats')[chatId];
    }

    // As the library's chat.find: the chat for the address, made when there is none; a plain Error,
    // without a code, when it cannot be made.
    function findChat(address) {
        if (state.unreachable[address])
            throw new Error('Failed to find or create chat for ' + address);
        var chatId = chatIdOf(address);
        var chats = stored('standin-open-chats');
        chats[chatId] = true;
        store('standin-open-chats', chats);
        return { id: wid(chatId) };
    }

    // The LID of a contact known by its phone number, and the reverse, as WhatsApp Web caches them.
    function lidPair(id) {
        var lids = stored('standin-lids');
        if (id in lids)
            return { phoneNumber: id, lid: lids[id] };
        for (var pn in lids) {
            if (lids[pn] === id)
                return { phoneNumber: pn, lid: id };
        }
        return null;
    }

    function widInfo(serialized) {
        return { id: serialized.split('@')[0], server: serialized.split('@')[1], _serialized: serialized };
    }

    // Who a receipt for a message in this chat comes from: the group itself, the contact's LID when
    // WhatsApp Web knows one, the chat otherwise.
    function receiptSender(chatId) {
        if (/@g\.us$/.test(chatId) || /@lid$/.test(chatId))
            return chatId;
        var pair = lidPair(chatId);
        return pair ? pair.lid : chatId;
    }

    function remember(id, ack) {
        var messages = stored('standin-messages');
        messages[id] = ack;
        store('standin-messages', messages);
    }

    // As the library checks an identifier given for a send: a string key, from this account, in the
    // chat the message goes to.
    function keyFor(options, chatId) {
        var given = options && options.messageId;
        if (!given)
            return null;
        if (state.keyRefusal)
            throw wppError(state.keyRefusal, 'Key refused');
        var text = String(given);
        var remote = text.substring(text.indexOf('_') + 1, text.lastIndexOf('_'));
        if (text.indexOf('true_') !== 0)
            throw wppError('message_key_is_not_from_me', 'Message key is not from me');
        if (remote !== chatId)
            throw wppError('message_key_remote_id_is_not_same_of_chat', 'Message key remote ID is not same of chat');
        return text;
    }

    // As the library's send functions. Modes: 'ack1', 'ack0', 'early' (ack 1 ahead of the answer),
    // 'never' (no answer), 'reject', 'unseen' (the message goes out, but a file send waits for ever to
    // see it in its chat).
    function send(kind, to, content, options) {
        if (!state.authenticated)
            return Promise.reject(wppError('not_authenticated', 'Not logged in'));
        var chatId;
        var id;
        try {
            chatId = String(findChat(to).id);
            id = keyFor(options, chatId);
        } catch (e) {
            return Promise.reject(e);
        }
        state.counter += 1;
        // A group's message carries the account's LID as its participant.
        id = id || 'true_' + chatId + '_MSG' + state.counter + (/@g\.us$/.test(chatId) ? '_' + ownLid : '');
        var record = { kind: kind, id: id, to: to, content: content, options: options };
        if (kind === 'file') {
            // The message as the library makes it: without a caption the file's name takes its place,
            // marked as the user's whenever a caption was given at all, even an empty one.
            record.caption = options.caption || options.filename;
            record.isCaptionByUser = options.caption !== undefined && options.caption !== null;
        }
        state.sent.push(record);
        if (state.sendMode !== 'reject')
            remember(id, state.sendMode === 'ack1' || state.sendMode === 'early' || state.sendMode === 'unseen' ? 1 : 0);
        switch (state.sendMode) {
        case 'reject':
            return Promise.reject(wppError(state.rejection.code, state.rejection.message));
        case 'never':
            return new Promise(function () {});
        case 'unseen':
            if (kind !== 'file')
                return answer(kind, id, 1, to);
            state.fileWaits += 1;
            return new Promise(function () {});
        case 'ack0':
            return answer(kind, id, 0, to);
        case 'early':
            // The acknowledgement overtakes the send's own answer.
            emit('chat.msg_ack_change', { ack: 1, chat: wid(chatId), ids: [msgKey(id)] });
            return answer(kind, id, 0, to);
        default:
            return answer(kind, id, 1, to);
        }
    }

    // A timer the test reads to see whether the page keeps its pace while nothing shows it.
    var pace = { ticks: 0, started: Date.now() };
    setInterval(function () {
        pace.ticks += 1;
    }, 20);

    window.WPP = {
        version: 'standin-1.0',
        isReady: false,
        loader: {
            onReady: function (cb) {
                if (window.WPP.isReady)
                    cb();
                else
                    readyCallbacks.push(cb);
            },
        },
        on: function (name, cb) {
            (listeners[name] = listeners[name] || []).push(cb);
        },
        conn: {
            isAuthenticated: function () { return state.authenticated; },
            isMainReady: function () { return state.mainReady; },
            getAuthCode: function () {
                return Promise.resolve(state.code ? { type: 'multidevice', fullCode: state.code } : null);
            },
            getMyUserId: function () { return state.user ? wid(state.user) : undefined; },
            logout: function () {
                window.Standin.endSession('user_initiated');
                return Promise.resolve(true);
            },
            refreshQR: function () {
                state.refreshes += 1;
                window.Standin.showQr('qr-r' + state.refreshes);
                return Promise.resolve({ type: 'multidevice', fullCode: state.code });
            },
            setKeepAlive: function (enable) {
                state.keepAlive = enable !== false;
                return state.keepAlive;
            },
            getBuildConstants: function () {
                return { VERSION_STR: '2.3000.1017054665', VERSION_BASE: '2.3000.1017054665' };
            },
        },
        chat: {
            sendTextMessage: function (to, text, options) { return send('text', to, text, options); },
            sendFileMessage: function (to, content, options) { return send('file', to, content, options); },
            find: function (address) {
                try {
                    return Promise.resolve(findChat(String(address)));
                } catch (e) {
                    return Promise.reject(e);
                }
            },
            // Looks only in a chat WhatsApp Web has, never making one.
            getMessageById: function (id) {
                var key = String(id);
                if (state.lookUpMode === 'never')
                    return new Promise(function () {});
                if (state.lookUpMode === 'fail')
                    return Promise.reject(wppError(state.lookUpError.code, state.lookUpError.message));
                if (!chatExists(remoteOf(key)))
                    return Promise.reject(wppError('chat_not_found', 'Chat not found for ' + remoteOf(key)));
                var messages = stored('standin-messages');
                if (!(key in messages))
                    return Promise.reject(wppError('msg_not_found', 'Message ' + key + ' not found'));
                return Promise.resolve({ id: msgKey(key), ack: messages[key] });
            },
        },
        contact: {
            getPnLidEntry: function (id) {
                if (id in state.pnLid)
                    return Promise.resolve(state.pnLid[id]);
                var pair = lidPair(String(id));
                if (!pair)
                    return Promise.reject({ code: 'invalid_wid', message: 'Invalid wid: ' + id });
                return Promise.resolve({ lid: widInfo(pair.lid), phoneNumber: widInfo(pair.phoneNumber) });
            },
        },
    };

    window.Standin = {
        state: state,
        becomeReady: function () {
            window.WPP.isReady = true;
            readyCallbacks.splice(0).forEach(function (cb) { cb(); });
        },
        showQr: function (code) {
            state.code = code;
            emit('conn.auth_code_change', code ? { type: 'multidevice', fullCode: code } : null);
        },
        scan: function (user) {
            state.code = null;
            state.authenticated = true;
            state.user = user;
            localStorage.setItem('standin-session', user);
            emit('conn.auth_code_change', null);
            emit('conn.authenticated');
            state.mainReady = true;
            emit('conn.main_ready');
        },
        // reason: WhatsApp's logout reason, reported ahead of the logout when given.
        endSession: function (reason) {
            state.authenticated = false;
            state.mainReady = false;
            state.user = '';
            localStorage.removeItem('standin-session');
            if (reason)
                emit('conn.logout_reason', reason);
            emit('conn.logout');
        },
        setSendMode: function (mode) { state.sendMode = mode; },
        setSendResult: function (result) { state.sendResult = result; },
        setRejection: function (code, message) { state.rejection = { code: code, message: message }; },
        streamMode: function (mode) { emit('conn.stream_mode_changed', mode); },
        pace: function () { return { ticks: pace.ticks, elapsed: Date.now() - pace.started }; },
        // The message's acknowledgement changes. Only 1 (the message's own change, with its own key)
        // and receipts of 2 and up are events; 0 and the negative ones only change the stored message.
        // A receipt's key is rebuilt from who sent it, with the member who read in a group (member,
        // or a default one).
        ack: function (id, ack, member) {
            if (id in stored('standin-messages'))
                remember(id, ack);
            var chatId = remoteOf(id);
            if (ack === 1) {
                emit('chat.msg_ack_change', { ack: ack, chat: wid(chatId), ids: [msgKey(id)] });
            } else if (ack >= 2) {
                var from = receiptSender(chatId);
                var participant = /@g\.us$/.test(chatId) ? member || groupMember : '';
                var key = 'true_' + from + '_' + msgKey(id).id + (participant ? '_' + participant : '');
                var event = { ack: ack, chat: wid(from), ids: [msgKey(key)] };
                if (participant)
                    event.sender = wid(participant);
                emit('chat.msg_ack_change', event);
            }
        },
        lastSent: function () { return state.sent.length ? state.sent[state.sent.length - 1] : null; },
        sentCount: function () { return state.sent.length; },
        setPnLid: function (id, entry) { state.pnLid[id] = entry; },
        // WhatsApp Web keeps the chat with this address under another id, its LID, which it knows then.
        setChatId: function (address, chatId) {
            var chats = stored('standin-chats');
            chats[address] = chatId;
            store('standin-chats', chats);
            window.Standin.setLid(address, chatId);
        },
        setKeyRefusal: function (code) { state.keyRefusal = code; },
        // The contact's LID, which its receipts come from while its chat stays under the number.
        setLid: function (phoneNumber, lid) {
            var lids = stored('standin-lids');
            lids[phoneNumber] = lid;
            store('standin-lids', lids);
        },
        setUnreachable: function (address) { state.unreachable[address] = true; },
        chatExists: function (chatId) { return chatExists(chatId); },
        fileWaits: function () { return state.fileWaits; },
        setLookUp: function (mode, code, message) {
            state.lookUpMode = mode;
            if (code)
                state.lookUpError = { code: code, message: message };
        },
        // WhatsApp Web stops rotating its code and waits for a click on its own reload button.
        goIdle: function () { emit('conn.qrcode_idle'); },
        refreshCount: function () { return state.refreshes; },
        loads: function () { return loads; },
        // A page that stops answering: what the program sends no longer reaches it.
        stopAnswering: function () {
            if (window.qt && window.qt.webChannelTransport)
                qt.webChannelTransport.onmessage = function () {};
            else
                window.dravolenRequest = function () { return new Promise(function () {}); };
        },
        emit: emit,
    };

    // ---- A library that lacks functions the bridge uses ----
    // "without=chat.find,conn.logout": those functions are missing from this page's WPP, as from a wa-js
    // release that dropped or renamed them.
    (params.get('without') || '').split(',').filter(Boolean).forEach(function (path) {
        var parts = path.split('.');
        var owner = window.WPP;
        for (var i = 0; i < parts.length - 1 && owner; ++i)
            owner = owner[parts[i]];
        if (owner)
            delete owner[parts[parts.length - 1]];
    });
    // ---- end ----

    // ---- A phone that scans when the test's server says so ----
    // "link=server": while a code is shown the page asks the server's /link; once it names an account,
    // the phone scans. For tests that run the real program and cannot reach the page.
    if (params.get('link') === 'server') {
        var linking = setInterval(function () {
            if (!state.code)
                return;
            fetch('/link', { cache: 'no-store' })
                .then(function (r) { return r.ok ? r.text() : ''; })
                .then(function (user) {
                    if (user && state.code) {
                        clearInterval(linking);
                        window.Standin.scan(user);
                    }
                })
                .catch(function () {});
        }, 200);
    }
    // ---- end ----

    var manual = params.get('ready') === 'manual' || loads <= Number(params.get('unready') || '0');
    if (!manual)
        setTimeout(window.Standin.becomeReady, 0);
})();
