const express = require('express');
const ordersRouter = require('./routes/orders');
const { logRequest } = require('./middleware/log');

const app = express();
app.use(express.json());
app.use(logRequest);
app.use('/orders', ordersRouter);
app.listen(3000);
