// The console page: the site as the server's window shows it, kept live over a WebSocket.
// The server sends the whole site once, then only what changed; everything shown comes
// from it, in its own words.
"use strict";
(function () {
  const LOG_LINES = 500;
  const el = (id) => document.getElementById(id);
  const grade = el("terminais");
  const log = el("log");
  const filtro = el("filtro");
  const conexao = el("conexao");
  const iniciar = el("iniciar");
  const parar = el("parar");
  let socket = null;
  let espera = 500;
  let linhas = [];
  let colunas = [];
  let comunicando = false;
  let podeComandar = false;
  const utf8 = new TextDecoder("utf-8");

  function marcaOnline(r) {
    const s = document.createElement("span");
    s.className = r.online ? "mark online" : "mark offline";
    s.textContent = r.online ? "●" : "■";
    s.title = r.onlineText;
    s.setAttribute("aria-label", r.onlineText);
    return s;
  }

  function celula(tr, rotulo, texto, inteiro, classe) {
    const td = document.createElement("td");
    td.dataset.label = rotulo;
    if (classe) td.className = classe;
    td.textContent = texto;
    if (inteiro && inteiro !== texto) td.title = inteiro;
    tr.appendChild(td);
    return td;
  }

  function linha(r) {
    const tr = document.createElement("tr");
    tr.dataset.number = r.number;
    tr.className = r.marks.join(" ");
    tr.tabIndex = 0;
    celula(tr, colunas[0], String(r.number), "", "numero");
    const on = celula(tr, colunas[1], "", "", "online");
    on.appendChild(marcaOnline(r));
    on.appendChild(document.createTextNode(" " + r.onlineText));
    celula(tr, colunas[2], r.model, "", "modelo");
    celula(tr, colunas[3], r.description, "", "descricao");
    celula(tr, colunas[4], r.place, "", "local");
    celula(tr, colunas[5], r.firmware, r.firmwareWhole, "firmware");
    const estado = celula(tr, colunas[6], r.state, r.stateWhole, "estado");
    if (r.marks.includes("fingerprint")) estado.prepend(marca("◆", "Digitais"));
    const ultimo = celula(tr, colunas[7], r.lastEvent, r.lastEventWhole, "ultimo");
    if (r.marks.includes("refused")) ultimo.prepend(marca("▲", "Recusado"));
    return tr;
  }

  function marca(simbolo, texto) {
    const s = document.createElement("span");
    s.className = "mark";
    s.textContent = simbolo + " ";
    s.setAttribute("aria-label", texto);
    return s;
  }

  function mostrarLinhas(rows, todas) {
    const existentes = new Map();
    for (const tr of grade.children) existentes.set(tr.dataset.number, tr);
    const vistas = new Set();
    for (const r of rows) {
      const nova = linha(r);
      const velha = existentes.get(String(r.number));
      vistas.add(String(r.number));
      if (velha) grade.replaceChild(nova, velha);
      else grade.appendChild(nova);
    }
    if (todas)
      for (const [n, tr] of existentes) if (!vistas.has(n)) tr.remove();
  }

  function mostrarResumo(s) {
    el("resumo-terminais").textContent = s.terminals;
    el("resumo-terminais").classList.toggle("alerta", s.terminalsAlert);
    el("resumo-hoje").textContent = s.today;
    el("resumo-banco").textContent = s.database;
    el("resumo-banco").classList.toggle("alerta", s.databaseAlert);
    const erro = el("resumo-erro");
    erro.textContent = s.lastError;
    erro.title = s.lastErrorLine;
    erro.classList.toggle("alerta", s.lastErrorLine !== "");
    erro.dataset.line = s.lastErrorLine;
  }

  function mostrarComunicacao() {
    iniciar.hidden = parar.hidden = !podeComandar;
    iniciar.disabled = comunicando;
    parar.disabled = !comunicando;
    document.body.classList.toggle("parado", !comunicando);
  }

  function passa(l) {
    const f = filtro.value.trim().toLowerCase();
    return f === "" || l.toLowerCase().includes(f);
  }

  // Follows new lines unless the reader scrolled up.
  function mostrarLog(novas, tudo) {
    const noFim = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
    if (tudo) linhas = novas.slice(-LOG_LINES);
    else linhas = linhas.concat(novas).slice(-LOG_LINES);
    log.textContent = linhas.filter(passa).join("\n");
    if (noFim || tudo) log.scrollTop = log.scrollHeight;
  }

  function mostrarDetalhe(d) {
    el("detalhe-titulo").textContent = d.title;
    const dl = el("detalhe-campos");
    dl.replaceChildren();
    for (const [rotulo, valor] of d.fields) {
      const dt = document.createElement("dt");
      dt.textContent = rotulo;
      const dd = document.createElement("dd");
      dd.textContent = valor;
      dl.append(dt, dd);
    }
    el("detalhe-eventos").textContent =
      d.lines.length ? d.lines.join("\n") : "Nenhum evento deste terminal no log.";
    const dialogo = el("detalhe");
    if (!dialogo.open) dialogo.showModal();
  }

  function receber(m) {
    if (m.type === "snapshot") {
      colunas = m.columns;
      const cab = el("colunas");
      cab.replaceChildren();
      for (const c of colunas) {
        const th = document.createElement("th");
        th.textContent = c;
        cab.appendChild(th);
      }
      podeComandar = m.mayControl;
      el("usuario").textContent = m.user;
      grade.replaceChildren();
      mostrarLinhas(m.rows, true);
      mostrarResumo(m.summary);
      comunicando = m.communicating;
      mostrarComunicacao();
      mostrarLog(m.log, true);
      document.body.dataset.ready = "1";
    } else if (m.type === "change") {
      if (m.rows) mostrarLinhas(m.rows, m.allRows === true);
      if (m.summary) mostrarResumo(m.summary);
      if ("communicating" in m) {
        comunicando = m.communicating;
        mostrarComunicacao();
      }
      if (m.log) mostrarLog(m.log, false);
    } else if (m.type === "detail") {
      mostrarDetalhe(m);
    }
  }

  function conectar() {
    const url = (location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ao-vivo";
    socket = new WebSocket(url);
    // The server sends its JSON as UTF-8 in binary frames.
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      espera = 500;
      conexao.textContent = "Ao vivo";
      conexao.className = "conexao viva";
    };
    socket.onmessage = (e) =>
      receber(JSON.parse(typeof e.data === "string" ? e.data : utf8.decode(e.data)));
    socket.onclose = (e) => {
      socket = null;
      // 1008: the session is gone (logged out, expired): back to the login.
      if (e.code === 1008) {
        location.href = "/login";
        return;
      }
      conexao.textContent = "Reconectando…";
      conexao.className = "conexao perdida";
      setTimeout(conectar, espera);
      espera = Math.min(espera * 2, 5000);
    };
  }

  function pedir(m) {
    if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(m));
  }

  iniciar.addEventListener("click", () => pedir({ type: "start" }));
  parar.addEventListener("click", () => pedir({ type: "stop" }));
  grade.addEventListener("click", (e) => {
    const tr = e.target.closest("tr");
    if (tr) pedir({ type: "detail", number: Number(tr.dataset.number) });
  });
  grade.addEventListener("keydown", (e) => {
    const tr = e.target.closest("tr");
    if (tr && e.key === "Enter") pedir({ type: "detail", number: Number(tr.dataset.number) });
  });
  filtro.addEventListener("input", () => {
    log.textContent = linhas.filter(passa).join("\n");
  });
  el("resumo-erro").addEventListener("click", (e) => {
    e.preventDefault();
    filtro.value = "";
    mostrarLog([], false);
    const linha = e.currentTarget.dataset.line;
    const i = linha ? log.textContent.lastIndexOf(linha) : -1;
    if (i >= 0) {
      log.focus();
      const antes = log.textContent.slice(0, i).split("\n").length;
      log.scrollTop = (antes - 1) * (log.scrollHeight / Math.max(1, linhas.length));
    }
  });
  conectar();
})();
