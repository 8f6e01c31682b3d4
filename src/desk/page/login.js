'use strict';
// Says why the last try was turned away.
document.addEventListener('DOMContentLoaded', () => {
  if (new URLSearchParams(location.search).has('refused'))
    document.getElementById('error').textContent = 'That token is no one\'s: ask for a new one.';
});
