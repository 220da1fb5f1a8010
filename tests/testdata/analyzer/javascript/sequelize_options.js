import { Sequelize } from 'sequelize';

export const db = new Sequelize({
  dialect: 'mysql',
  storage: ':memory:',
});

const legacy = new Sequelize(config.dialect);
