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
