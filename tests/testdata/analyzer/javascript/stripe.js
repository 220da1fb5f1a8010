import Stripe from 'stripe';

const stripe = new Stripe(process.env.STRIPE_SECRET_KEY);
const legacyStripe = require('stripe')(process.env.STRIPE_LEGACY_KEY);

export async function pay(amount) {
  return stripe.paymentIntents.create({ amount, currency: 'eur' });
}
