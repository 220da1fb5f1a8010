const express = require('express');
const { router } = require('./routes/router');
require('./routes/users');
require('./routes/orders');

const app = express();
app.use('/api', router);
module.exports = { app };
