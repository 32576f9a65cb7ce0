// The map of a flight: a click shows it at twice its width, another back.
"use strict";
document.addEventListener("click", function (e) {
  const img = e.target;
  if (!(img instanceof HTMLImageElement) || !img.classList.contains("zoomable")) return;
  img.classList.toggle("zoomed");
  img.parentElement.classList.toggle("zoomed-frame");
});
