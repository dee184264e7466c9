// The template page's script, built from pages/template/ by pages/build.mjs: edit the sources and run `node pages/build.mjs`.

// pages/template/main.js
var greeting = document.getElementById("greeting");
if (greeting) greeting.textContent = "Nothing to see here.";
