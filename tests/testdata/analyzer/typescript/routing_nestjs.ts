import { Controller, Get, Post, Body, Param, UseInterceptors } from '@nestjs/common';
import { FileInterceptor } from '@nestjs/platform-express';
import { InjectRepository } from '@nestjs/typeorm';
import { Entity, Column, PrimaryGeneratedColumn, Repository } from 'typeorm';
import { IsEmail, IsString } from 'class-validator';
import { DataSource } from 'typeorm';

export const AppDataSource = new DataSource({ type: 'postgres', database: 'users' });

@Entity()
export class User {
  @Column()
  email: string;

  @Column()
  name: string;
}

export class CreateUserDto {
  @IsEmail()
  email: string;

  @IsString()
  name: string;
}

export class UsersService {
  constructor(@InjectRepository(User) private usersRepository: Repository<User>) {}

  findByEmail(email: string) {
    return this.usersRepository.findOne({ where: { email } , emailVerified: true });
  }
}

@Controller('users')
export class UsersController {
  constructor(private readonly usersService: UsersService) {}

  @Get()
  findAll() {
    return [];
  }

  @Get(':id')
  findOne(@Param('id') id: string) {
    return this.usersService.findByEmail(id);
  }

  @Post('avatar')
  @UseInterceptors(FileInterceptor('file'))
  uploadAvatar() {
    return true;
  }
}
