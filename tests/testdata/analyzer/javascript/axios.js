import axios from 'axios';

export async function loadProfile(id) {
  const profile = await axios.get('https://user:hunter2@api.example.com:8443/profiles?key=S3CRET');
  await axios({ method: 'post', url: 'https://audit.example.com/events', data: { id } });
  await axios.delete(settings.billingUrl);
  return profile.data;
}

export async function ping() {
  await fetch("https://status.example.com/health#top");
  await fetch(`${STATUS_HOST}/ready`);
  await fetch('http://localhost:8080');
  await fetch(`https://metrics.example.com/push`, { method: 'POST' });
  await fetch(pingUrl);
}
