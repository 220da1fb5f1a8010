const { createClient } = require('redis');

const cache = createClient({ url: process.env.REDIS_URL });

async function remember(key, value) {
  await cache.set(key, value);
}

module.exports = { remember };
