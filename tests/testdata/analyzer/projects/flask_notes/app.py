from flask import Flask, request, jsonify
from storage import save_note, load_notes
from notify import post_webhook

app = Flask(__name__)


@app.route("/notes", methods=["GET"])
def list_notes():
    return jsonify(load_notes())


@app.route("/notes", methods=["POST"])
def create_note():
    note = request.get_json()
    save_note(note)
    post_webhook(note)
    return jsonify(note), 201
