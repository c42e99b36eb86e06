/* Zelvar access-control database: stored procedures. Run after schema.sql. */

SET SQL DIALECT 3;
SET TERM ^ ;

/* A badge as the tables keep it: 16 decimal characters, left-filled with '0'; a longer
   text keeps its last 16 characters. Badge inputs take up to 1000 characters, so no badge
   is refused for its length before the body runs; no wider, because every call of a
   procedure sets aside room for its inputs at their full width (at 32 765 characters
   each, a call of the access decision or of the history's insert spent more time on that
   room than on its rules). */
CREATE OR ALTER PROCEDURE SP_NORMALIZA_CRACHA (INCRACHA VARCHAR(1000))
RETURNS (OUTCRACHA VARCHAR(16))
AS
  DECLARE VARIABLE vTexto VARCHAR(1000);
BEGIN
  vTexto = TRIM(COALESCE(INCRACHA, ''));
  IF (CHAR_LENGTH(vTexto) > 16) THEN
    OUTCRACHA = RIGHT(vTexto, 16);
  ELSE
    OUTCRACHA = LPAD(vTexto, 16, '0');
END^

/* The online access decision. First rule that matches wins:
     6 terminal unknown or out of operation
    40 the master badge (opens the master window on this terminal)
     1 badge unknown
     0 the master window of this terminal is open: released, LIBERADO_MESTRE 'S'
    45 person inactive          12 badge disabled        18 badge past its validity
    37 person blocked           58 unwelcome person
     5 no TERMINAIS_PEDESTRES row for this terminal
     9 holiday (schedule without holidays)      2 outside the person's schedule
     3 / 11 double entry / double exit (anti-passback)
     7 daily maximum of released entries        4 minimum interval between passages
     0 released
   OUTSENTIDO is the requested direction; for 'I' (or anything else) the opposite of
   the person's last released passage, 'E' when there is none. */
CREATE OR ALTER PROCEDURE SP_LIBERA_ACESSO_PEDESTRE (
  INCRACHA          VARCHAR(1000),
  INSENTIDO         CHAR(1),
  INHORARIOPASSAGEM TIMESTAMP,
  INCODTERMINAL     SMALLINT,
  INSENHADIGITADA   VARCHAR(32),
  INAGUARDANDOSENHA CHAR(1),
  INRETEU           CHAR(1),
  INCANALLEITOR     SMALLINT)
RETURNS (
  CODPEDESTRE     INTEGER,
  NOMEPEDESTRE    VARCHAR(40),
  EMPPEDESTRE     INTEGER,
  LOCAL_VISITA    INTEGER,
  TIPO_PEDESTRE   VARCHAR(1),
  TIPO_ACESSO     VARCHAR(6),
  TABELA          INTEGER,
  RESULTADO       SMALLINT,
  OUTSENTIDO      CHAR(1),
  OUT_CODVEICULO  INTEGER,
  LIBERADO_MESTRE CHAR(1))
AS
  DECLARE VARIABLE vAgora TIMESTAMP;
  DECLARE VARIABLE vHora TIME;
  DECLARE VARIABLE vDia DATE;
  DECLARE VARIABLE vCracha VARCHAR(16);
  DECLARE VARIABLE vMestre VARCHAR(16);
  DECLARE VARIABLE vJanela INTEGER;
  DECLARE VARIABLE vValidoAte TIMESTAMP;
  DECLARE VARIABLE vSentido CHAR(1);
  DECLARE VARIABLE vCodigo INTEGER;
  DECLARE VARIABLE vAtivo CHAR(1);
  DECLARE VARIABLE vDesabilitado CHAR(1);
  DECLARE VARIABLE vValidade DATE;
  DECLARE VARIABLE vBloqueado CHAR(1);
  DECLARE VARIABLE vNaoGrata CHAR(1);
  DECLARE VARIABLE vHorario INTEGER;
  DECLARE VARIABLE vPermiteFeriado CHAR(1);
  DECLARE VARIABLE vAntiPassback CHAR(1);
  DECLARE VARIABLE vMaxDia SMALLINT;
  DECLARE VARIABLE vIntervalo SMALLINT;
  DECLARE VARIABLE vUltimoSentido CHAR(1);
  DECLARE VARIABLE vUltimaHora TIMESTAMP;
  DECLARE VARIABLE vQtde INTEGER;
BEGIN
  CODPEDESTRE = 0;
  NOMEPEDESTRE = '';
  EMPPEDESTRE = 0;
  LOCAL_VISITA = 0;
  TIPO_PEDESTRE = '';
  TIPO_ACESSO = 'Acesso';
  TABELA = 0;
  OUT_CODVEICULO = 0;
  LIBERADO_MESTRE = 'N';
  RESULTADO = 0;

  vAgora = COALESCE(INHORARIOPASSAGEM, CURRENT_TIMESTAMP);
  vDia = CAST(vAgora AS DATE);
  /* Schedule bands end on a whole second (23:59:59): the read is compared by its second,
     so 23:59:59.5 is still inside a band that ends at 23:59:59. */
  vHora = CAST(DATEADD(-EXTRACT(MILLISECOND FROM vAgora) MILLISECOND TO vAgora) AS TIME);
  vSentido = UPPER(COALESCE(INSENTIDO, 'I'));
  IF (vSentido NOT IN ('E', 'S')) THEN vSentido = 'I';
  OUTSENTIDO = vSentido;
  EXECUTE PROCEDURE SP_NORMALIZA_CRACHA(INCRACHA) RETURNING_VALUES vCracha;

  IF (NOT EXISTS (SELECT 1 FROM TERMINAIS T
                  WHERE T.CODTERMINAL = :INCODTERMINAL AND T.EMOPERACAO = 'S')) THEN
  BEGIN
    RESULTADO = 6;
    EXIT;
  END

  SELECT FIRST 1 C.CRACHAMESTRE, COALESCE(C.JANELA_MESTRE_SEGUNDOS, 0)
    FROM CONFIGURACOESGERAIS C
    INTO vMestre, vJanela;
  IF (TRIM(COALESCE(vMestre, '')) <> '') THEN
  BEGIN
    EXECUTE PROCEDURE SP_NORMALIZA_CRACHA(vMestre) RETURNING_VALUES vMestre;
    IF (vMestre = vCracha) THEN
    BEGIN
      IF (vJanela > 0) THEN
        UPDATE OR INSERT INTO JANELA_MESTRE (CODTERMINAL, VALIDO_ATE)
          VALUES (:INCODTERMINAL, DATEADD(:vJanela SECOND TO :vAgora))
          MATCHING (CODTERMINAL);
      RESULTADO = 40;
      EXIT;
    END
  END

  vCodigo = NULL;
  SELECT P.CODIGO, P.NOME, COALESCE(P.EMPRESA, 0), COALESCE(P.LOCAL_A_VISITAR, 0),
         COALESCE(P.TIPO, ''), COALESCE(P.CODVEICULO, 0), COALESCE(P.ATIVO, 'S'),
         P.CRACHA_DESABILITADO, P.VALIDADE_CRACHA, P.BLOQUEADO, P.NAO_GRATA, P.CODHORARIO,
         P.ANTIPASSBACK, COALESCE(P.MAX_ACESSOS_DIA, 0), COALESCE(P.INTERVALO_MINIMO, 0)
    FROM PEDESTRES P
    WHERE P.CRACHA = :vCracha
    INTO vCodigo, NOMEPEDESTRE, EMPPEDESTRE, LOCAL_VISITA, TIPO_PEDESTRE, OUT_CODVEICULO,
         vAtivo, vDesabilitado, vValidade, vBloqueado, vNaoGrata, vHorario, vAntiPassback,
         vMaxDia, vIntervalo;
  IF (vCodigo IS NULL) THEN
  BEGIN
    RESULTADO = 1;
    EXIT;
  END
  CODPEDESTRE = vCodigo;
  NOMEPEDESTRE = COALESCE(NOMEPEDESTRE, '');
  TABELA = COALESCE(vHorario, 0);

  /* The person's last released passage drives the deduced direction, anti-passback and
     the minimum interval. */
  /* The plans of the history look-ups are fixed: the person's own index, whatever the
     index statistics say (they are zero in a new database, and with them the optimizer
     would walk the date index through every passage of the day). */
  SELECT FIRST 1 H.SENTIDO, H.DATAHORA FROM HISTORICO H
    WHERE H.PEDESTRE = :vCodigo AND H.ESTADO = 'L'
    PLAN (H ORDER IX_HISTORICO_PEDESTRE_DATAHORA)
    ORDER BY H.PEDESTRE DESC, H.DATAHORA DESC
    INTO vUltimoSentido, vUltimaHora;
  IF (vSentido = 'I') THEN
  BEGIN
    IF (vUltimoSentido = 'E') THEN vSentido = 'S'; ELSE vSentido = 'E';
    OUTSENTIDO = vSentido;
  END

  SELECT J.VALIDO_ATE FROM JANELA_MESTRE J WHERE J.CODTERMINAL = :INCODTERMINAL
    INTO vValidoAte;
  IF (vValidoAte IS NOT NULL) THEN
  BEGIN
    DELETE FROM JANELA_MESTRE WHERE CODTERMINAL = :INCODTERMINAL;
    IF (vAgora <= vValidoAte) THEN
    BEGIN
      LIBERADO_MESTRE = 'S';
      RESULTADO = 0;
      EXIT;
    END
  END

  IF (vAtivo = 'N') THEN RESULTADO = 45;
  ELSE IF (vDesabilitado = 'S') THEN RESULTADO = 12;
  ELSE IF (vValidade IS NOT NULL AND vDia > vValidade) THEN RESULTADO = 18;
  ELSE IF (vBloqueado = 'S') THEN RESULTADO = 37;
  ELSE IF (vNaoGrata = 'S') THEN RESULTADO = 58;
  ELSE IF (NOT EXISTS (SELECT 1 FROM TERMINAIS_PEDESTRES TP
                       WHERE TP.CODTERMINAL = :INCODTERMINAL
                         AND TP.CODPEDESTRE = :vCodigo)) THEN RESULTADO = 5;
  IF (RESULTADO <> 0) THEN EXIT;

  IF (vHorario IS NOT NULL) THEN
  BEGIN
    SELECT H.PERMITE_FERIADO FROM HORARIOS H WHERE H.CODHORARIO = :vHorario
      INTO vPermiteFeriado;
    IF (COALESCE(vPermiteFeriado, 'N') <> 'S'
        AND EXISTS (SELECT 1 FROM FERIADOS F WHERE F.DATA = :vDia)) THEN
    BEGIN
      RESULTADO = 9;
      EXIT;
    END
    IF (NOT EXISTS (SELECT 1 FROM HORARIOS_FAIXAS F
                    WHERE F.CODHORARIO = :vHorario
                      AND F.DIA_SEMANA = EXTRACT(WEEKDAY FROM :vAgora)
                      AND :vHora BETWEEN F.HORA_INICIO AND F.HORA_FIM)) THEN
    BEGIN
      RESULTADO = 2;
      EXIT;
    END
  END

  IF (vAntiPassback = 'S') THEN
  BEGIN
    IF (vSentido = 'E' AND vUltimoSentido = 'E') THEN RESULTADO = 3;
    ELSE IF (vSentido = 'S' AND vUltimoSentido = 'S') THEN RESULTADO = 11;
    IF (RESULTADO <> 0) THEN EXIT;
  END

  /* Exits are never held back by the daily maximum: only entries count and are limited. */
  IF (vMaxDia > 0 AND vSentido <> 'S') THEN
  BEGIN
    SELECT COUNT(*) FROM HISTORICO H
      WHERE H.PEDESTRE = :vCodigo AND H.ESTADO = 'L' AND H.SENTIDO = 'E'
        AND H.DATAHORA >= :vDia AND H.DATAHORA < DATEADD(1 DAY TO :vDia)
      PLAN (H INDEX (IX_HISTORICO_PEDESTRE_DATAHORA))
      INTO vQtde;
    IF (vQtde >= vMaxDia) THEN
    BEGIN
      RESULTADO = 7;
      EXIT;
    END
  END

  IF (vIntervalo > 0 AND vUltimaHora IS NOT NULL) THEN
  BEGIN
    IF (vAgora < DATEADD(vIntervalo MINUTE TO vUltimaHora)) THEN
    BEGIN
      RESULTADO = 4;
      EXIT;
    END
  END

  RESULTADO = 0;
END^

/* Scheduled release: while a release period of the person covers now, refusals of the
   time and quantity rules become 0; every other result comes back unchanged. Now is taken
   by the whole second, so a period ending at 17:00:00 still covers 17:00:00.900. */
CREATE OR ALTER PROCEDURE SP_VERIFICA_LIBERACAO (INRESULTADO INTEGER, INCOD_PEDESTRE INTEGER)
RETURNS (OUT_RESULTADO INTEGER)
AS
BEGIN
  OUT_RESULTADO = INRESULTADO;
  IF (INRESULTADO IN (2, 3, 4, 7, 9, 10, 11, 15, 20, 23, 24, 25, 27, 28)
      AND EXISTS (SELECT 1 FROM LIBERACOES_AGENDADAS L
                  WHERE L.CODPEDESTRE = :INCOD_PEDESTRE
                    AND CURRENT_TIMESTAMP(0) BETWEEN L.INICIO AND L.FIM)) THEN
    OUT_RESULTADO = 0;
END^

/* One passage-history row; gives its number. Texts longer than their column are cut
   and a missing time becomes now, so a passage is never refused for its form: the text
   inputs take up to 1000 characters (the server cuts its own texts to that), and the
   cutting to each column happens in the body. The badge is
   kept like everywhere else: its last 16 characters, left-filled with '0'. */
CREATE OR ALTER PROCEDURE SP_INSERE_HISTORICO (
  IN_DATAHORA        TIMESTAMP,
  IN_CRACHA          VARCHAR(1000),
  IN_SENTIDO         VARCHAR(1000),
  IN_CODHORARIO      INTEGER,
  IN_TERMINAL        INTEGER,
  IN_ESTADO          VARCHAR(1000),
  IN_MSGERRO         VARCHAR(1000),
  IN_CODPEDESTRE     INTEGER,
  IN_EMPPEDESTRE     INTEGER,
  IN_LOCAL_VISITA    INTEGER,
  IN_TIPOPEDESTRE    VARCHAR(1000),
  IN_TIPOACESSO      VARCHAR(1000),
  IN_TABELA          INTEGER,
  IN_ORIGEM          VARCHAR(1000),
  IN_NUMLEITOR       INTEGER,
  IN_CODVEICULO      INTEGER,
  IN_LIBERADO_MESTRE VARCHAR(1000))
RETURNS (OUTNUMACESSO INTEGER)
AS
  DECLARE VARIABLE vCracha VARCHAR(16);
BEGIN
  vCracha = NULL;
  IF (IN_CRACHA IS NOT NULL) THEN
    EXECUTE PROCEDURE SP_NORMALIZA_CRACHA(IN_CRACHA) RETURNING_VALUES vCracha;
  INSERT INTO HISTORICO (DATAHORA, CRACHA, SENTIDO, CODHORARIO, TERMINAL, ESTADO, MSGERRO,
                         PEDESTRE, EMPRESA, LOCAL_VISITA, TIPOPEDESTRE, TIPOACESSO, TABELA,
                         ORIGEM, NUMLEITOR, CODVEICULO, LIBERADO_MESTRE)
    VALUES (COALESCE(:IN_DATAHORA, CURRENT_TIMESTAMP),
            :vCracha, LEFT(:IN_SENTIDO, 1), :IN_CODHORARIO, :IN_TERMINAL,
            LEFT(:IN_ESTADO, 1), LEFT(:IN_MSGERRO, 100), :IN_CODPEDESTRE, :IN_EMPPEDESTRE,
            :IN_LOCAL_VISITA, LEFT(:IN_TIPOPEDESTRE, 1), LEFT(:IN_TIPOACESSO, 10),
            :IN_TABELA, LEFT(:IN_ORIGEM, 2), :IN_NUMLEITOR, :IN_CODVEICULO,
            LEFT(:IN_LIBERADO_MESTRE, 1))
    RETURNING ACESSO INTO :OUTNUMACESSO;
END^

/* The meal window of the day that holds INHORARIO, for an active person; 0 otherwise.
   Windows end on a whole second (08:59:59): the time is compared by its second. */
CREATE OR ALTER PROCEDURE SP_RETORNA_REFEICAO_PEDESTRE (INCODPEDESTRE INTEGER, INHORARIO TIME)
RETURNS (OUTRESULTADO SMALLINT)
AS
  DECLARE VARIABLE vHora TIME;
BEGIN
  OUTRESULTADO = 0;
  vHora = DATEADD(-EXTRACT(MILLISECOND FROM INHORARIO) MILLISECOND TO INHORARIO);
  IF (NOT EXISTS (SELECT 1 FROM PEDESTRES P
                  WHERE P.CODIGO = :INCODPEDESTRE AND COALESCE(P.ATIVO, 'S') <> 'N')) THEN
    EXIT;
  SELECT FIRST 1 R.CODREFEICAO FROM REFEICOES R
    WHERE :vHora BETWEEN R.HORA_INICIO AND R.HORA_FIM
    ORDER BY R.HORA_INICIO
    INTO OUTRESULTADO;
  OUTRESULTADO = COALESCE(OUTRESULTADO, 0);
END^

/* Disables a badge and notes who did it and when. */
CREATE OR ALTER PROCEDURE SP_DESABILITA_CRACHA (NOMEUSUARIO VARCHAR(60), CRACHA VARCHAR(1000))
AS
  DECLARE VARIABLE vCracha VARCHAR(16);
BEGIN
  EXECUTE PROCEDURE SP_NORMALIZA_CRACHA(CRACHA) RETURNING_VALUES vCracha;
  UPDATE PEDESTRES P
    SET P.CRACHA_DESABILITADO = 'S',
        P.DESABILITADO_POR = LEFT(:NOMEUSUARIO, 30),
        P.DESABILITADO_EM = CURRENT_TIMESTAMP
    WHERE P.CRACHA = :vCracha;
END^

/* Selectable: the earliest open fee of the member; no row when nothing is open. */
CREATE OR ALTER PROCEDURE SP_PROX_VENCIMENTO (ALUNO INTEGER)
RETURNS (PROX_VENCIMENTO DATE)
AS
BEGIN
  SELECT MIN(M.VENCIMENTO) FROM MENSALIDADE M
    WHERE M.ALUNO = :ALUNO AND M.PAGAMENTO IS NULL
    INTO PROX_VENCIMENTO;
  IF (PROX_VENCIMENTO IS NOT NULL) THEN SUSPEND;
END^

SET TERM ; ^

COMMIT;
