function listUsers(req, res) {
  res.json([]);
}

function createUser(req, res) {
  res.status(201).end();
}

module.exports = { listUsers, createUser };
