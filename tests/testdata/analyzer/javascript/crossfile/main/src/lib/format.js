export function formatName(user) {
  return `${user.first} ${user.last}`;
}

function formatDate(date) {
  return date.toISOString();
}

export { formatDate as isoDate };
