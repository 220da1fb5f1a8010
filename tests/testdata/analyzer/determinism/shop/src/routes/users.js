const { router } = require('./router');
const { User } = require('../models/user');
const { issue } = require('../auth/session');

function health(req, res) {
  res.send('ok');
}

router.get('/users', (req, res) => User.findAll());
router.post('/login', (req, res) => issue(req.body));
router.get('/health', health);
