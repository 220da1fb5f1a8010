const winston = require('winston');
const Transport = require('winston-transport');

const httpLog = new winston.transports.Http({ host: 'logs.example.com', path: '/ingest' }, transportOptions);

const tcp = new Transport({ host: 'collector.example.com', port: 5140 });

const logger = winston.createLogger({ transports: [httpLog, tcp] });

logger.add(new winston.transports.Http({ host: 'audit-logs.example.com' }, transportOptions));
