// Shared by the demo shop's pages: query values, and the command addresses the program catches.
function q(name) { return new URLSearchParams(location.search).get(name) || ""; }
function cmd(text) { return "/PCApp/CmdType=" + text; }
// The pages of an unattended run click their own links; auto= comes from the configuration text.
function autoClick(id, ms) { setTimeout(function () { var a = document.getElementById(id); if (a) a.click(); }, ms); }
// The name of whoever is logged in, on every page: pages whose address carries id= remember it for the
// pages that do not (notice, enquiry); the log-in page forgets it.
function who() {
  var id = q("id");
  if (id) sessionStorage.setItem("who", id);
  return id || sessionStorage.getItem("who") || "guest";
}
// Every page of the shop names the logged-in user in its top bar (the log-in page has nobody yet).
document.addEventListener("DOMContentLoaded", function () {
  var bar = document.querySelector(".bar");
  if (!bar || /\/login\.html$/.test(location.pathname) || /\/foreign\.html$/.test(location.pathname)) return;
  var span = document.createElement("span");
  span.className = "user";
  span.id = "user";
  span.textContent = "  Logged in: " + who();
  bar.appendChild(span);
});
// The main road of an unattended run: the shop's step file (GET /shop/road) holds "<number> <link>"; each
// numbered step is pressed once, also across the returns from the message page.
function road() {
  setInterval(function () {
    fetch("/shop/road").then(function (r) { return r.text(); }).then(function (step) {
      step = step.trim();
      if (!step || sessionStorage.getItem("road_done") === step) return;
      sessionStorage.setItem("road_done", step);
      var a = document.getElementById(step.split(" ")[1]);
      if (a) a.click();
    }).catch(function () {});
  }, 300);
}
