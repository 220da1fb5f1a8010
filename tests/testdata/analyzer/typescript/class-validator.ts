import { IsEmail, IsInt, Min } from 'class-validator';
import { Expose } from 'class-transformer';

export class SignupDto {
  @IsEmail()
  email: string;

  @IsInt()
  @Min(18)
  age: number;

  @Expose()
  nickname: string;
}
