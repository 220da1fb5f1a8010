import { Injectable } from '@nestjs/common';
import { InjectRepository } from '@nestjs/typeorm';
import { Column, DataSource, Entity, Repository } from 'typeorm';

export const AppDataSource = new DataSource({ type: 'postgres', database: 'accounts' });

@Entity()
export class Account {
  @Column()
  email: string;

  @Column()
  plan: Plan;
}

@Injectable()
export class AccountsService {
  constructor(@InjectRepository(Account) private accounts: Repository<Account>) {}

  findByEmail(address: string) {
    return this.accounts.findOneBy({ email: address });
  }
}
