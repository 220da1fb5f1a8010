const express = require('express');
const { listUsers, createUser } = require('./controllers/users');

const app = express();
const router = express.Router();
var admin = require('express').Router();

const getUser = (req, res) => {
  res.json({ id: req.params.id });
};

function deleteUser(req, res) {
  res.sendStatus(204);
}

router.get('/users/:id', getUser);
router.delete('/users/:id', deleteUser);
router.post('/users', function (req, res) {
  res.status(201).end();
});
router.put('/users/:id', (req, res) => res.end());
router.patch('/users/:id', [userController.update]);
router.route('/reports').post(createReport);
admin.get('/stats', stats.show.bind(stats));

app.use(express.json());
app.use('/api', router);
app.listen(3000);
