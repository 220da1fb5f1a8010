import getpass
import sys


def confirm(question):
    answer = input(question + " [y/N] ")
    return answer.lower() == "y"


def main():
    user = input("User: ")
    password = getpass.getpass("Password: ")
    if not confirm("Delete all notes of " + user + "?"):
        sys.exit(1)


if __name__ == "__main__":
    main()
