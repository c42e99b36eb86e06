// The login page: says why the last attempt did not get in.
"use strict";
(function () {
  const motivos = {
    senha: "Usuário ou senha inválidos.",
    bloqueado: "Tentativas demais. Aguarde alguns minutos e tente de novo.",
    ocupado: "O servidor está ocupado com outros logins. Tente de novo.",
  };
  const erro = new URLSearchParams(location.search).get("erro");
  const caixa = document.getElementById("erro");
  if (erro && motivos[erro]) {
    caixa.textContent = motivos[erro];
    caixa.hidden = false;
  }
})();
