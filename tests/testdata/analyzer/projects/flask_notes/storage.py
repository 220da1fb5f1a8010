import boto3
import sqlite3

table = boto3.resource("dynamodb").Table("notes")


def save_note(note):
    table.put_item(Item=note)
    with open("notes.log", "a") as log:
        log.write(str(note))


def load_notes():
    connection = sqlite3.connect("notes.db")
    return connection.execute("SELECT body FROM notes").fetchall()
