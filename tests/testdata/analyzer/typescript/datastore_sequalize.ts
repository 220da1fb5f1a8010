import { Table, Column, Model } from 'sequelize-typescript';

@Table()
export class Invoice extends Model {
  @Column()
  amount: number;

  @Column()
  customer: Customer;
}
