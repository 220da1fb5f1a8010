const router = require('./router');
const { listItems } = require('./items');

router.get('/items', listItems);
router.post('/items', createItem);
