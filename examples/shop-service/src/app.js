const express = require('express');
const winston = require('winston');
const ordersRouter = require('./routes/orders');
const { checkSession } = require('./auth');

const logger = winston.createLogger({
  level: 'info',
  transports: [new winston.transports.Console()],
});

const app = express();
app.use(express.json());
app.use('/orders', ordersRouter);

app.get('/health', (req, res) => {
  res.json({ status: 'ok' });
});

app.post('/login', (req, res) => {
  const session = checkSession(req.body.token);
  logger.info('login attempt');
  res.json(session);
});

app.listen(3000);
