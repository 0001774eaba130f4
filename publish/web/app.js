'use strict';
// The station's live page: the readout, the link, the last minutes and the day, the events.
// Everything comes from this station: /api/* and /api/stream (Server-Sent Events).
(function () {
  const RECENT_MS = 10 * 60 * 1000;
  const DAY_MS = 24 * 60 * 60 * 1000;
  const MAX_POINTS = 20000;
  let band = [49.8, 50.2];
  let points = [];      // [timeMs, hz] of telegrams, the last minutes
  let day = null;       // {from, step, min, max, mean}
  let lastSecond = 0;   // the newest second the stream told
  let source = null;
  let retryMs = 1000;

  const $ = (id) => document.getElementById(id);
  const hzText = (hz) => hz.toFixed(3).replace('.', ',') + ' Hz';
  const timeText = (ms) => new Date(ms).toLocaleTimeString('de-DE');

  function getJson(path) {
    return fetch(path, {cache: 'no-store'}).then((r) => {
      if (!r.ok) throw new Error(path + ': ' + r.status);
      return r.json();
    });
  }

  function showNow(now) {
    const link = $('link');
    link.className = 'link ' + (now.link.open ? 'up' : 'down');
    link.title = now.port;
    $('linktext').textContent = now.link.text;
    if (now.clock) $('clock').textContent = now.clock.text;
    if (now.text) showReadout(now.text, now.telegramTime);
  }

  function showReadout(text, timeMs) {
    $('readout').textContent = text;
    $('readout').className = '';
    $('readouttime').textContent = 'zuletzt ' + timeText(timeMs);
  }

  function offline() {
    const link = $('link');
    link.className = 'link down';
    $('linktext').textContent = 'keine Verbindung zur Station; neuer Versuch …';
    $('readout').className = 'stale';
  }

  function addPoints(t, hz) {
    for (let i = 0; i < t.length; ++i) points.push([t[i], hz[i]]);
    const oldest = Date.now() - RECENT_MS;
    let cut = 0;
    while (cut < points.length && (points[cut][0] < oldest || points.length - cut > MAX_POINTS)) ++cut;
    if (cut) points = points.slice(cut);
  }

  // The gap since the last second told, from the seconds the station kept.
  function fillRecent() {
    const to = Date.now();
    const from = Math.max(to - RECENT_MS, lastSecond ? lastSecond + 1000 : 0);
    return getJson('/api/seconds?from=' + Math.floor(from) + '&to=' + to + '&step=1').then((s) => {
      const t = [], hz = [];
      s.mean.forEach((m, i) => { if (m !== null) { t.push(s.from + i * s.step + 500); hz.push(m); } });
      const newest = points.length ? points[0][0] : Infinity;
      const merged = [];
      for (let i = 0; i < t.length; ++i) if (t[i] < newest) merged.push([t[i], hz[i]]);
      points = merged.concat(points);
      draw();
    });
  }

  function loadDay() {
    const to = Date.now();
    return getJson('/api/seconds?from=' + (to - DAY_MS) + '&to=' + to + '&step=60').then((s) => {
      day = s;
      draw();
    });
  }

  function loadEvents() {
    return getJson('/api/events').then((e) => {
      band = e.band;
      $('band').textContent = band[0].toFixed(3).replace('.', ',') + '–' + hzText(band[1]);
      const list = (id, items, running) => {
        const ul = $(id);
        ul.textContent = '';
        items.forEach((ev) => {
          const li = document.createElement('li');
          li.className = running ? 'run' : '';
          const side = ev.side === 'low' ? 'unter' : 'über';
          li.textContent = (running ? 'läuft: ' : '') + ev.level + ' ' + side + ', ab ' +
            timeText(ev.start) + (ev.end !== null ? ' bis ' + timeText(ev.end) : '') +
            ', Extrem ' + ev.extremeText;
          ul.appendChild(li);
        });
      };
      list('running', e.running, true);
      list('recentevents', e.recent, false);
      if (!e.running.length && !e.recent.length) $('recentevents').innerHTML = '<li>keine</li>';
    });
  }

  function canvasOf(id) {
    const c = $(id);
    const ratio = window.devicePixelRatio || 1;
    const w = Math.max(1, Math.round(c.clientWidth * ratio));
    const h = Math.max(1, Math.round(c.clientHeight * ratio));
    if (c.width !== w || c.height !== h) { c.width = w; c.height = h; }
    const g = c.getContext('2d');
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    return {g: g, w: c.clientWidth, h: c.clientHeight};
  }

  // The vertical range: the band always, widened to what was measured.
  function rangeOf(lo, hi) {
    lo = Math.min(lo, band[0]); hi = Math.max(hi, band[1]);
    const pad = (hi - lo) * 0.05;
    return [lo - pad, hi + pad];
  }

  function frame(c, fromMs, toMs, lo, hi) {
    const left = 44, bottom = 18;
    const x = (t) => left + (t - fromMs) / (toMs - fromMs) * (c.w - left - 4);
    const y = (hz) => 4 + (hi - hz) / (hi - lo) * (c.h - bottom - 8);
    const g = c.g;
    g.clearRect(0, 0, c.w, c.h);
    g.fillStyle = 'rgba(30,123,52,0.08)';
    g.fillRect(left, y(band[1]), c.w - left - 4, y(band[0]) - y(band[1]));
    g.strokeStyle = '#b3261e'; g.lineWidth = 1; g.setLineDash([4, 3]);
    [band[0], band[1]].forEach((b) => { g.beginPath(); g.moveTo(left, y(b)); g.lineTo(c.w - 4, y(b)); g.stroke(); });
    g.setLineDash([]);
    g.fillStyle = '#555'; g.font = '11px sans-serif'; g.textAlign = 'right';
    [lo, (lo + hi) / 2, hi].forEach((v) => g.fillText(v.toFixed(2).replace('.', ','), left - 4, y(v) + 4));
    g.textAlign = 'center';
    [fromMs, (fromMs + toMs) / 2, toMs].forEach((t) =>
      g.fillText(new Date(t).toLocaleTimeString('de-DE', {hour: '2-digit', minute: '2-digit'}),
                 Math.min(Math.max(x(t), left + 14), c.w - 18), c.h - 4));
    return {x: x, y: y};
  }

  function drawRecent() {
    const c = canvasOf('recent');
    const to = Date.now(), from = to - RECENT_MS;
    let lo = Infinity, hi = -Infinity;
    points.forEach((p) => { lo = Math.min(lo, p[1]); hi = Math.max(hi, p[1]); });
    const [a, b] = rangeOf(lo, hi);
    const f = frame(c, from, to, a, b);
    c.g.strokeStyle = '#1b4f9c'; c.g.lineWidth = 1.5; c.g.beginPath();
    let previous = null;
    points.forEach((p) => {
      if (previous === null || p[0] - previous > 5000) c.g.moveTo(f.x(p[0]), f.y(p[1]));
      else c.g.lineTo(f.x(p[0]), f.y(p[1]));
      previous = p[0];
    });
    c.g.stroke();
    $('recent').dataset.points = String(points.length);
  }

  function drawDay() {
    const c = canvasOf('day');
    const to = Date.now(), from = to - DAY_MS;
    let lo = Infinity, hi = -Infinity;
    if (day) day.min.forEach((v, i) => { if (v !== null) { lo = Math.min(lo, v); hi = Math.max(hi, day.max[i]); } });
    const [a, b] = rangeOf(lo, hi);
    const f = frame(c, from, to, a, b);
    if (!day) return;
    const g = c.g;
    g.fillStyle = 'rgba(27,79,156,0.3)';
    day.min.forEach((v, i) => {
      if (v === null) return;
      const x0 = f.x(day.from + i * day.step), x1 = f.x(day.from + (i + 1) * day.step);
      g.fillRect(x0, f.y(day.max[i]), Math.max(1, x1 - x0), Math.max(1, f.y(v) - f.y(day.max[i])));
    });
    g.strokeStyle = '#1b4f9c'; g.lineWidth = 1.5; g.beginPath();
    let drawing = false;
    day.mean.forEach((m, i) => {
      if (m === null) { drawing = false; return; }
      const xm = f.x(day.from + (i + 0.5) * day.step);
      if (drawing) g.lineTo(xm, f.y(m)); else g.moveTo(xm, f.y(m));
      drawing = true;
    });
    g.stroke();
  }

  let drawPending = false;
  function draw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(() => { drawPending = false; drawRecent(); drawDay(); });
  }

  // The day's chart takes each second the stream tells into its minute.
  function addSecond(s) {
    lastSecond = s.t;
    if (!day || s.n === 0) return;
    const i = Math.floor((s.t - day.from) / day.step);
    if (i < 0) return;
    while (day.min.length <= i) { day.min.push(null); day.max.push(null); day.mean.push(null); day.n.push(0); }
    const n = day.n[i];
    day.min[i] = day.min[i] === null ? s.min : Math.min(day.min[i], s.min);
    day.max[i] = day.max[i] === null ? s.max : Math.max(day.max[i], s.max);
    day.mean[i] = ((day.mean[i] || 0) * n + s.mean * s.n) / (n + s.n);
    day.n[i] = n + s.n;
  }

  function connect() {
    if (source) source.close();
    source = new EventSource('/api/stream?telegrams=1');
    source.addEventListener('open', () => {
      retryMs = 1000;
      Promise.all([fillRecent(), loadDay(), loadEvents()]).catch(() => {});
    });
    source.addEventListener('now', (e) => showNow(JSON.parse(e.data)));
    source.addEventListener('telegrams', (e) => {
      const d = JSON.parse(e.data);
      addPoints(d.t, d.hz);
      showReadout(d.text, d.t[d.t.length - 1]);
      draw();
    });
    source.addEventListener('second', (e) => {
      const s = JSON.parse(e.data);
      showNow(s.now);
      addSecond(s);
      if (s.t % 10000 === 0) loadEvents().catch(() => {});
      draw();
    });
    source.addEventListener('error', () => {
      offline();
      // The browser retries by itself while the stream is only interrupted; once it gave up,
      // here, with a growing pause.
      if (source.readyState === EventSource.CLOSED) {
        setTimeout(connect, retryMs);
        retryMs = Math.min(retryMs * 2, 30000);
      }
    });
  }

  getJson('/api/now').then(showNow).catch(offline);
  window.addEventListener('resize', draw);
  setInterval(draw, 1000);
  connect();
})();
