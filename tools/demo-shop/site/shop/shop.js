// Shared by the demo shop's pages: query values, and the command addresses the program catches.
function q(name) { return new URLSearchParams(location.search).get(name) || ""; }
function cmd(text) { return "/PCApp/CmdType=" + text; }
// The pages of an unattended run click their own links; auto= comes from the configuration text.
function autoClick(id, ms) { setTimeout(function () { var a = document.getElementById(id); if (a) a.click(); }, ms); }
