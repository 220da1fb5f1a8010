import requests


def post_webhook(note):
    return requests.post("https://hooks.example.com/notes", json=note)
