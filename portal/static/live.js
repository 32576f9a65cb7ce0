// The live ranking of a debriefing screen: asks the portal for the event's
// results every few seconds and redraws the table when they changed. Every
// text goes in as text, never as HTML.
"use strict";
(function () {
  const live = document.getElementById("live");
  if (!live) return;
  const event = live.dataset.event;
  let mark = live.dataset.mark;
  const rows = document.getElementById("rows");
  const phase = document.getElementById("phase");
  const updated = document.getElementById("updated");
  const phases = {
    draft: "draft: not yet open to pilots",
    upcoming: "open soon: hand-ins not yet taken",
    open: "open: hand-ins taken",
    closed: "hand-ins closed: results provisional",
    published: "results published: provisional, protests open",
    final: "final results",
  };

  function cell(text, className) {
    const td = document.createElement("td");
    td.className = className;
    td.textContent = text;
    return td;
  }

  function draw(results) {
    rows.replaceChildren();
    for (const r of results.ranking) {
      const tr = document.createElement("tr");
      if (r.rank === null) tr.className = "unranked";
      tr.append(cell(r.rank === null ? "" : String(r.rank), "rank"),
                cell(r.pilot, "pilot"),
                cell(r.total === null ? r.status : String(r.total), "total"));
      rows.append(tr);
    }
    phase.textContent = phases[results.phase] || results.phase;
    phase.className = "phase phase-" + results.phase;
  }

  async function poll() {
    try {
      const response = await fetch("/api/events/" + encodeURIComponent(event),
                                   { cache: "no-store", credentials: "same-origin" });
      if (response.ok) {
        const results = await response.json();
        if (String(results.mark) !== mark) {
          mark = String(results.mark);
          live.dataset.mark = mark;
          draw(results);
        }
        updated.textContent = "Up to date at " + new Date().toISOString().slice(11, 19) + " UTC.";
      }
    } catch (e) {
      updated.textContent = "The portal does not answer; trying again.";
    }
    window.setTimeout(poll, 3000);
  }
  window.setTimeout(poll, 3000);
})();
