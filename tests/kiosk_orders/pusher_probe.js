// Subscribes with the official Pusher client to a private channel through the fake broadcaster and
// the back office's authorisation address, and prints what it hears.
// Usage: node pusher_probe.js <port> <app key> <auth url> <bearer token> <channel>
const Pusher = require('pusher-js');

const [port, key, authUrl, token, channelName] = process.argv.slice(2);
const pusher = new Pusher(key, {
  cluster: 'mt1',
  wsHost: '127.0.0.1',
  wsPort: Number(port),
  forceTLS: false,
  enabledTransports: ['ws'],
  disableStats: true,
  channelAuthorization: {
    customHandler: async ({ socketId, channelName: name }, callback) => {
      try {
        const reply = await fetch(authUrl, {
          method: 'POST',
          headers: { Accept: 'application/json', 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
          body: JSON.stringify({ socket_id: socketId, channel_name: name }),
        });
        const body = await reply.json();
        if (!reply.ok) return callback(new Error('auth answered ' + reply.status), null);
        callback(null, body);
      } catch (e) {
        callback(e, null);
      }
    },
  },
});
const channel = pusher.subscribe(channelName);
channel.bind('pusher:subscription_succeeded', () => console.log('subscribed'));
channel.bind('pusher:subscription_error', (e) => {
  console.log('subscription error ' + JSON.stringify(e));
  process.exit(2);
});
channel.bind('kiosk.order.placed', (data) => {
  console.log('event ' + JSON.stringify(data));
  pusher.disconnect();
  setTimeout(() => process.exit(0), 50);
});
setTimeout(() => {
  console.log('timeout');
  process.exit(3);
}, 45000);
