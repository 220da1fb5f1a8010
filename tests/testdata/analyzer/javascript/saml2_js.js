const saml2 = require('saml2-js');

const idp = new saml2.IdentityProvider({
  sso_login_url: 'https://idp.example.com/saml/login',
  certificates: [process.env.IDP_CERT],
});
