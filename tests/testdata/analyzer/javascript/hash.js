import { DataSource } from 'typeorm';

const primary = { type: 'postgres', host: 'db.internal', port: 5432 };
const replica = new ReplicaOptions({ type: 'mysql', database: 'reports' });

export const main = new DataSource(primary);
export const reports = new DataSource(replica);
