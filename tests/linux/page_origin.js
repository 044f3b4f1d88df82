// The page origin on the screen, relative to the browser window, in the
// title, so that tests can find the elements without fixed coordinates.
window.addEventListener('load', () => {
  const side = Math.round((window.outerWidth - window.innerWidth) / 2);
  const top = window.outerHeight - window.innerHeight - side;
  document.title = 'Hitname Test Page ' + side + ',' + top;
});
