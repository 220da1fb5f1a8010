import { DataSource, createConnection } from 'typeorm';

const options = {
  type: 'postgres',
  host: process.env.DB_HOST,
  port: 5432,
};

const AppDataSource = new DataSource(options);

const reporting = createConnection({ type: 'mysql', database: 'reports' });

const retry = { attempts: 3, backoff: 'exponential' };
