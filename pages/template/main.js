// Start page of the template build; no window opens it. It answers paths that
// match no other page.
const greeting = document.getElementById('greeting');
if (greeting) greeting.textContent = 'Nothing to see here.';
