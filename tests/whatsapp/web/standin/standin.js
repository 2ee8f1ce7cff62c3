// A scripted stand-in for WhatsApp Web with the WPP library loaded: the same functions and events
// the engine uses, driven by the test through window.Standin.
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
        lookUpMode: 'answer', // 'fail': look-ups rejected with lookUpError; 'never': never answered
        lookUpError: { code: 'unexpected_failure', message: 'Something broke' },
        keepAlive: false,
        sent: [],
        pnLid: {},
        counter: 0,
        refreshes: 0,
    };

    function emit(name, value) {
        (listeners[name] || []).forEach(function (cb) {
            cb(value);
        });
    }

    function msgKey(id) {
        return { _serialized: id, id: id.split('_').pop(), toString: function () { return id; } };
    }

    function wid(serialized) {
        return { _serialized: serialized, user: serialized.split('@')[0], toString: function () { return serialized; } };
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

    function send(kind, to, content, options) {
        if (!state.authenticated)
            return Promise.reject(wppError('not_authenticated', 'Not logged in'));
        var chatId = chatIdOf(to);
        var id;
        try {
            id = keyFor(options, chatId);
        } catch (e) {
            return Promise.reject(e);
        }
        state.counter += 1;
        id = id || 'true_' + chatId + '_MSG' + state.counter;
        state.sent.push({ kind: kind, id: id, to: to, content: content, options: options });
        if (state.sendMode !== 'reject')
            remember(id, state.sendMode === 'ack1' || state.sendMode === 'early' ? 1 : 0);
        switch (state.sendMode) {
        case 'reject':
            return Promise.reject(wppError(state.rejection.code, state.rejection.message));
        case 'never':
            return new Promise(function () {});
        case 'ack0':
            return answer(kind, id, 0, to);
        case 'early':
            // The acknowledgement overtakes the send's own answer.
            emit('chat.msg_ack_change', { ack: 1, chat: wid(to), ids: [msgKey(id)] });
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
                return Promise.resolve({ id: wid(chatIdOf(String(address))) });
            },
            getMessageById: function (id) {
                var key = String(id);
                if (state.lookUpMode === 'never')
                    return new Promise(function () {});
                if (state.lookUpMode === 'fail')
                    return Promise.reject(wppError(state.lookUpError.code, state.lookUpError.message));
                var messages = stored('standin-messages');
                if (!(key in messages))
                    return Promise.reject(wppError('msg_not_found', 'Message ' + key + ' not found'));
                return Promise.resolve({ id: msgKey(key), ack: messages[key] });
            },
        },
        contact: {
            getPnLidEntry: function (id) {
                if (!(id in state.pnLid))
                    return Promise.reject({ code: 'invalid_wid', message: 'Invalid wid: ' + id });
                return Promise.resolve(state.pnLid[id]);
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
        ack: function (id, ack) {
            if (id in stored('standin-messages'))
                remember(id, ack);
            emit('chat.msg_ack_change', { ack: ack, chat: wid(id.split('_')[1]), ids: [msgKey(id)] });
        },
        lastSent: function () { return state.sent.length ? state.sent[state.sent.length - 1] : null; },
        sentCount: function () { return state.sent.length; },
        setPnLid: function (id, entry) { state.pnLid[id] = entry; },
        // WhatsApp Web keeps the chat with this address under another id.
        setChatId: function (address, chatId) {
            var chats = stored('standin-chats');
            chats[address] = chatId;
            store('standin-chats', chats);
        },
        setKeyRefusal: function (code) { state.keyRefusal = code; },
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

    var manual = params.get('ready') === 'manual' || loads <= Number(params.get('unready') || '0');
    if (!manual)
        setTimeout(window.Standin.becomeReady, 0);
})();
